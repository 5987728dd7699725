// The file-version scan on arbitrary bytes as a file of the device: the
// version block it finds is the first fixed version information at a
// multiple of four with a whole block behind it, exactly as the bytes hold
// it, and a file without one has no version block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "shim/kernel/Device.h"
#include "shim/kernel/VersionInfo.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The block the bytes hold, found the plain way.
std::optional<VS_FIXEDFILEINFO> expectedBlock(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
    DWORD signature = 0;
    std::memcpy(&signature, data + at, sizeof signature);
    if (signature != VS_FFI_SIGNATURE) continue;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, data + at, sizeof info);
    return info;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char16_t* kFile = u"\\program.exe";
  std::ofstream(shim::hostPathOf(kFile), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const std::optional<VS_FIXEDFILEINFO> expected = expectedBlock(data, size);
  DWORD handle = 1;
  const DWORD blockSize = GetFileVersionInfoSizeW(kFile, &handle);
  check(handle == 0);
  check(blockSize == (expected ? sizeof(VS_FIXEDFILEINFO) : 0));
  VS_FIXEDFILEINFO block{};
  check((GetFileVersionInfoW(kFile, 0, sizeof block, &block) != FALSE) == expected.has_value());
  if (!expected) return 0;
  check(std::memcmp(&block, &*expected, sizeof block) == 0);
  void* value = nullptr;
  UINT length = 0;
  check(VerQueryValueW(&block, u"\\", &value, &length) != FALSE);
  check(value == &block && length == sizeof block);
  return 0;
}
