// korvan-pack <product folder> <setup program> <output> [--kires]
//             [--file-time <seconds since 1970>]
// Packs a product folder into an installer (see ProductPacker.h).
#include <malloc.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/packer/ProductPacker.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: korvan-pack <product folder> <setup program> <output> [--kires] "
               "[--file-time <seconds since 1970>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Two encoders at once each allocate and free their tables once per
  // stream. Served from mapped memory at a fixed threshold, every table goes
  // back to the system when its stream ends; with glibc's moving threshold
  // the two threads' heaps each kept what the other's stream had needed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  packer::PackOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--kires") {
      options.kires = true;
    } else if (argument == "--file-time") {
      if (++i >= argc) return usage();
      std::int64_t seconds = 0;
      const char* text = argv[i];
      const char* end = text + std::strlen(text);
      const auto [rest, error] = std::from_chars(text, end, seconds);
      if (error != std::errc() || rest != end || seconds < 0) {
        std::fprintf(stderr,
                     "korvan-pack: --file-time takes whole seconds since 1970, not \"%s\"\n", text);
        return 2;
      }
      options.fileTime = seconds;
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 3) return usage();
  options.productFolder = positional[0];
  options.setupProgram = positional[1];
  options.output = positional[2];

  const packer::PackResult result = packer::packProduct(options);
  if (!result.ok) {
    std::fprintf(stderr, "korvan-pack: %s\n", result.message.c_str());
    return 1;
  }
  return 0;
}
