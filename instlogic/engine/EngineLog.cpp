/*
 * Turns the engine's events into log lines: each function builds its sentence as UTF-16 text and
 * hands it to the logger at the normal level. All output passes through writeLine; writeErrorLine
 * adds the frame and then calls it, so an error differs from an ordinary line by its text and not
 * by its level. joined puts the fixed wording around names and paths, and numbers are appended
 * afterwards. No state is kept here between calls.
 */
#include "instlogic/engine/EngineLog.h"

#include <string>
#include <string_view>

#include "core/model/Feature.h"
#include "instlogic/engine/PackageCache.h"
#include "shim/kernel/Errors.h"
#include "zelutils/Logger.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {
namespace {

using zelutils::CowString;

void writeLine(std::u16string_view text) {
  // The length goes along with the pointer because a view need not end in a null character.
  zelutils::Logger::instance().write(zelutils::Logger::kLevelNormal, static_cast<int>(text.size()),
                                     text.data());
}

void writeErrorLine(std::u16string_view text) {
  std::u16string line = u"********** ";
  line.append(text);
  line.append(u" **********");
  writeLine(line);
}

// Adds no separators, so the pieces must bring their own spaces. The result owns its text; the
// views need to last only for the call.
std::u16string joined(std::u16string_view head, std::u16string_view tail,
                      std::u16string_view end = {}) {
  std::u16string text(head);
  text.append(tail);
  text.append(end);
  return text;
}

}  // namespace

void logInfo(const CowString& text) { writeLine(text.view()); }

void logError(const CowString& text) { writeErrorLine(text.view()); }

void logSystemError(const CowString& functionName, std::uint32_t code) {
  writeErrorLine(joined(u"Error invoking ", functionName.view(), u". Error code is ") +
                 zelutils::formatUInt(code).c_str());
}

// The error code is read before any log text is built, since building or writing a line could
// change it. Call this directly after the function that failed.
void logLastError(const CowString& functionName) { logSystemError(functionName, GetLastError()); }

void logUninstallerExitCode(const CowString& path, std::uint32_t code) {
  writeLine(joined(u"Uninstaller ", path.view(), u" exited with code ") +
            zelutils::formatUInt(code).c_str());
}

void logCacheInfo(const CowString& cacheType, const PackageCache& cache) {
  writeLine(joined(u"Cache type: ", cacheType.view()));
  writeLine(joined(u"Cache download folder: ", cache.getDownloadFolder().view()));
}

void logFeatureStart(const core::Feature& feature) {
  writeLine(joined(u"<--- Starting installation of ", feature.fullName().view()));
}

void logFeatureResult(const core::Feature& feature, bool succeeded) {
  writeLine(joined(u"<--- Installation of ", feature.fullName().view(),
                   succeeded ? u" successfull" : u" failed!"));
}

void logFeatureSkipped(const core::Feature& feature) {
  writeLine(joined(u"<--- Installation of ", feature.fullName().view(), u" skipped"));
}

void logFolderCreated(const CowString& path, bool succeeded) {
  if (succeeded) {
    writeLine(joined(u"Created folder ", path.view()));
  } else {
    writeErrorLine(joined(u"Failed to create folder ", path.view()));
  }
}

void logFileCreated(const CowString& path, bool succeeded) {
  if (succeeded) {
    writeLine(joined(u"Created file ", path.view()));
  } else {
    writeErrorLine(joined(u"Failed to create file ", path.view()));
  }
}

void logWriteFailed() { writeErrorLine(u"Failed writing to file"); }

void logCloseFailed() { writeErrorLine(u"Failed closing the file"); }

void logDownloadStart(const CowString& url) {
  writeLine(joined(u"<--- Starting downloading file at ", url.view()));
}

// Formatted as signed, so a result of -1 reads "-1" and not 4294967295.
void logDownloadResult(const CowString& url, std::int32_t result) {
  writeLine(joined(u"<--- Download of file at ", url.view(), u" returned ") +
            zelutils::formatInt(result).c_str());
}

void logHttpHeaderError(std::span<const std::uint8_t> headerBytes) {
  if (headerBytes.empty()) {
    writeErrorLine(u"parseForHttpResultOk returned empty headers");
    return;
  }
  writeErrorLine(u"Error during parseForHttpResultOk");
  // Two bytes make one character, and an odd last byte is dropped: 5 bytes give 2 characters, and
  // the loop never reads past the span.
  std::u16string headers(headerBytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // Low byte first: 0x48 0x00 becomes 0x0048, "H".
    headers[i] = static_cast<char16_t>(headerBytes[2 * i] | (headerBytes[2 * i + 1] << 8));
  }
  writeLine(headers);
  // Closes the dump: with empty text the frame is two runs of asterisks with two spaces between
  // them.
  writeErrorLine(u"");
}

void logRestoreStart(const CowString& name) {
  writeLine(joined(u"<--- Starting restoring full backup ", name.view()));
}

void logRestoreFileStart(const CowString& name) {
  writeLine(joined(u"Starting restoring full backup file ", name.view()));
}

void logFileRestored(const CowString& path, bool succeeded) {
  if (succeeded) {
    writeLine(joined(u"Restored file ", path.view()));
  } else {
    writeErrorLine(joined(u"Failed to restore ", path.view()));
  }
}

}  // namespace instlogic
