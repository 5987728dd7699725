// The installer's command line on arbitrary input. The first byte chooses the
// test:
//   - even: the rest, read as UTF-16LE command text, goes through
//     ParseOptions (any outcome; no crash, no read past the text);
//   - odd: the rest, split at NUL bytes, is a list of program arguments;
//     whenever commandTextFromArguments accepts it, splitCommandText must give
//     the same arguments back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/CommandLine.h"
#include "shim/kernel/CodePages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool argumentList = (data[0] & 1) != 0;
  ++data;
  --size;

  if (!argumentList) {
    std::vector<char16_t> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const zelutils::CowString text(units.data(), static_cast<int>(units.size()));
    instlogic::InstallerOptions options;
    zelutils::CowString fullInstallerPath;
    installer::ParseOptions(text, options, fullInstallerPath);
    return 0;
  }

  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  zelutils::CowString text;
  std::string error;
  if (!installer::commandTextFromArguments(arguments, text, error)) return 0;
  const std::vector<zelutils::CowString> tokens = installer::splitCommandText(text);
  if (tokens.size() != arguments.size()) std::abort();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!(tokens[i] == zelutils::CowString(arguments[i].c_str(), CP_UTF8))) std::abort();
  }
  return 0;
}
