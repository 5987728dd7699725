#include "platform/InstallerFiles.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <string>

#include "platform/PathText.h"
#include "platform/PlatformFileHandle.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Threads.h"

namespace platform {

namespace {

// The largest count one read or write call is asked for.
constexpr std::uint64_t kLargestCall = std::uint64_t{1} << 30;

bool writeAll(PlatformAccess& platform, std::int32_t file, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    const auto count = static_cast<std::int32_t>(std::min(bytes.size() - done, kLargestCall));
    if (platform.writeFile(file, bytes.data() + done, count) != count) return false;
    done += static_cast<std::uint64_t>(count);
  }
  return true;
}

}  // namespace

bool readWholeFile(PlatformAccess& platform, std::vector<std::uint8_t>& bytes,
                   const CowString& path) {
  bytes.clear();
  std::uint64_t size = 0;
  if (!platform.getFileSize(path, size) || size == 0 ||
      size > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  const std::int32_t file = platform.openFileForRead(path);
  if (file == kNoFile) return false;
  bool complete = true;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  for (std::uint64_t done = 0; complete && done < size;) {
    const auto count = static_cast<std::int32_t>(std::min(size - done, kLargestCall));
    complete = platform.readFile(file, bytes.data() + done, count) == count;
    done += static_cast<std::uint64_t>(count);
  }
  platform.closeFile(file);
  if (!complete) std::vector<std::uint8_t>().swap(bytes);
  return complete;
}

std::vector<CowString> readRecordLines(PlatformAccess& platform, const CowString& path) {
  std::vector<CowString> lines;
  std::vector<std::uint8_t> bytes;
  if (!readWholeFile(platform, bytes, path)) return lines;
  std::string line;
  for (const std::uint8_t byte : bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    if (!line.empty()) lines.emplace_back(line.c_str(), CP_UTF8);
    line.clear();
  }
  return lines;
}

ReplacementNames replacementNames(const CowString& path) {
  return {path, path + u".~tmp", path + u".~old"};
}

bool replaceFile(PlatformAccess& platform, const CowString& replacement, const CowString& path) {
  if (platform.moveFileEx(replacement, path, MOVEFILE_REPLACE_EXISTING)) return true;
  bool isFolder = false;
  if (!platform.exists(path, &isFolder) || isFolder) return false;
  const CowString previous = replacementNames(path).previous;
  platform.deleteFile(previous);
  if (!platform.moveFile(path, previous)) return false;
  if (!platform.moveFile(replacement, path)) {
    platform.moveFile(previous, path);
    return false;
  }
  if (platform.deleteFile(previous)) return true;
  // The old file cannot go (read-only): it takes its place again rather
  // than staying beside the new one.
  platform.moveFile(path, replacement);
  platform.moveFile(previous, path);
  return false;
}

InterruptedReplacement settleInterruptedReplacement(
    PlatformAccess& platform, const CowString& path,
    const std::function<bool(const std::vector<std::uint8_t>&)>& isWhole) {
  const auto isFile = [&](const CowString& file) {
    bool isFolder = false;
    return platform.exists(file, &isFolder) && !isFolder;
  };
  const ReplacementNames names = replacementNames(path);
  const CowString& temporary = names.temporary;
  const CowString& previous = names.previous;
  const bool hasTemporary = isFile(temporary);
  const bool hasPrevious = isFile(previous);
  if (!hasTemporary && !hasPrevious) return InterruptedReplacement::None;
  const bool hasFile = isFile(path);
  std::vector<std::uint8_t> bytes;
  if (hasTemporary && readWholeFile(platform, bytes, temporary) && isWhole(bytes)) {
    // The new content was complete: the replacement is finished.
    const bool placed =
        hasFile ? replaceFile(platform, temporary, path) : platform.moveFile(temporary, path);
    if (!placed) return InterruptedReplacement::Unsettled;
    if (hasPrevious) platform.deleteFile(previous);
    return InterruptedReplacement::Finished;
  }
  // The old file was moved aside: it comes back unless the new one already
  // took the place.
  if (hasPrevious && !hasFile && !platform.moveFile(previous, path)) {
    return InterruptedReplacement::Unsettled;
  }
  if (hasTemporary) platform.deleteFile(temporary);
  if (hasPrevious && hasFile) {
    platform.deleteFile(previous);
    return InterruptedReplacement::Finished;
  }
  return InterruptedReplacement::Undone;
}

bool replaceFilesTogether(PlatformAccess& platform,
                          const std::vector<std::pair<CowString, CowString>>& replacements,
                          std::vector<CowString>* asidesLeft) {
  std::vector<CowString> asides(replacements.size());
  std::size_t movedIn = 0;
  bool ok = true;
  for (std::size_t i = 0; ok && i < replacements.size(); ++i) {
    const CowString& target = replacements[i].second;
    bool isFolder = false;
    if (!platform.exists(target, &isFolder)) continue;
    const CowString aside = temporaryPathBeside(target, kReplacedFileTag);
    if (isFolder || !platform.moveFile(target, aside)) {
      ok = false;
      break;
    }
    asides[i] = aside;
  }
  for (; ok && movedIn < replacements.size(); ++movedIn) {
    if (!platform.moveFile(replacements[movedIn].first, replacements[movedIn].second)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    for (const CowString& aside : asides) {
      if (!aside.isEmpty() && !platform.deleteFile(aside) && asidesLeft != nullptr) {
        asidesLeft->push_back(aside);
      }
    }
    return true;
  }
  for (std::size_t i = 0; i < movedIn; ++i) {
    platform.moveFile(replacements[i].second, replacements[i].first);
  }
  for (std::size_t i = 0; i < asides.size(); ++i) {
    if (!asides[i].isEmpty()) platform.moveFile(asides[i], replacements[i].second);
  }
  return false;
}

bool writeNewFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                  const CowString& path) {
  const std::int32_t file = platform.openFileForWrite(path);
  if (file == kNoFile) return false;
  const bool written = writeAll(platform, file, bytes);
  if (platform.closeFile(file) && written) return true;
  platform.deleteFile(path);
  return false;
}

CowString temporaryPathBeside(const CowString& path, const char16_t* tag) {
  static std::atomic<std::uint32_t> counter{0};
  return path + u".~" + tag +
         zelutils::formatString(u"%u-%u.tmp", GetCurrentProcessId(), counter.fetch_add(1));
}

bool writeWholeFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                    const CowString& path) {
  const CowString temporary = replacementNames(path).temporary;
  if (!writeNewFile(platform, bytes, temporary)) return false;
  if (replaceFile(platform, temporary, path)) return true;
  platform.deleteFile(temporary);
  return false;
}

bool copyFileBetweenPlatforms(const std::shared_ptr<PlatformAccess>& source,
                              const CowString& sourcePath,
                              const std::shared_ptr<PlatformAccess>& target,
                              const CowString& targetPath) {
  constexpr std::uint64_t kChunk = 8192;
  if (!source || !target) return false;
  if (source == target) return source->copyFile(sourcePath, targetPath, false);
  PlatformFileHandle input;
  std::uint64_t remaining = 0;
  if (!input.openForRead(source, sourcePath) ||
      !source->getOpenFileSize(input.getHandle(), remaining)) {
    return false;
  }
  PlatformFileHandle output;
  if (!output.openForWrite(target, targetPath)) return false;
  std::uint8_t buffer[kChunk];
  while (remaining > 0) {
    const auto count = static_cast<std::int32_t>(std::min(remaining, kChunk));
    if (input.read(buffer, count) != count || output.write(buffer, count) != count) return false;
    remaining -= static_cast<std::uint64_t>(count);
  }
  return output.close();
}

bool isFolderWritable(PlatformAccess& platform, const CowString& folder) {
  const CowString probe = joinPath(folder, u"testInstaller");
  const std::int32_t file = platform.openFile(probe, kOpenForWriteFlags, nullptr);
  if (file == kNoFile) return false;
  platform.closeFile(file);
  platform.deleteFile(probe);
  return true;
}

bool createDirectories(PlatformAccess& platform, const CowString& path) {
  std::vector<CowString> prefixes;
  pathPrefixes(path, prefixes);
  for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
    if (!platform.exists(*prefix, nullptr) && !platform.createDirectory(*prefix)) break;
  }
  bool isFolder = false;
  return platform.exists(path, &isFolder) && isFolder;
}

}  // namespace platform
