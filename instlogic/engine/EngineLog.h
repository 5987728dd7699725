// The engine's log lines in their fixed wording. Every line goes through the
// diagnostic log (zelutils::Logger); a text given here is written literally,
// never used as a format pattern. An "error line" is the text framed by ten
// asterisks and a space on each side ("********** text **********"). The
// log is flushed with zelutils::flushLog.
#pragma once

#include <cstdint>
#include <span>

#include "zelutils/zeltext/CowString.h"

namespace core {
class Feature;
}

namespace instlogic {

class PackageCache;

// The text as an ordinary line.
void logInfo(const zelutils::CowString& text);
// The text as an error line.
void logError(const zelutils::CowString& text);

// The error line "Error invoking <name>. Error code is <code>", the code as an
// unsigned decimal number.
void logSystemError(const zelutils::CowString& functionName, std::uint32_t code);
// logSystemError with the calling thread's last error.
void logLastError(const zelutils::CowString& functionName);

// "Cache type: <type>", then "Cache download folder: <the cache's download
// folder>".
void logCacheInfo(const zelutils::CowString& cacheType, const PackageCache& cache);

// "<--- Starting installation of <full name>".
void logFeatureStart(const core::Feature& feature);
// "<--- Installation of <full name> successfull" or "... failed!".
void logFeatureResult(const core::Feature& feature, bool succeeded);
// "<--- Installation of <full name> skipped".
void logFeatureSkipped(const core::Feature& feature);

// "Created folder <path>"; on failure the error line "Failed to create folder
// <path>".
void logFolderCreated(const zelutils::CowString& path, bool succeeded);
// "Created file <path>"; on failure the error line "Failed to create file
// <path>".
void logFileCreated(const zelutils::CowString& path, bool succeeded);
// The error line "Failed writing to file".
void logWriteFailed();
// The error line "Failed closing the file".
void logCloseFailed();

// "<--- Starting downloading file at <url>".
void logDownloadStart(const zelutils::CowString& url);
// "<--- Download of file at <url> returned <result>", the result signed.
void logDownloadResult(const zelutils::CowString& url, std::int32_t result);

// The report of response headers whose status line did not pass: with no bytes
// the error line "parseForHttpResultOk returned empty headers"; otherwise the
// error line "Error during parseForHttpResultOk", then the bytes read as UTF-16
// (little-endian, byte count / 2 characters) as an ordinary line, then an
// error line with empty text.
void logHttpHeaderError(std::span<const std::uint8_t> headerBytes);

// "Uninstaller <path> exited with code <code>", the code as an unsigned
// decimal number.
void logUninstallerExitCode(const zelutils::CowString& path, std::uint32_t code);

// "<--- Starting restoring full backup <name>".
void logRestoreStart(const zelutils::CowString& name);
// "Starting restoring full backup file <name>".
void logRestoreFileStart(const zelutils::CowString& name);
// "Restored file <path>"; on failure the error line "Failed to restore <path>".
void logFileRestored(const zelutils::CowString& path, bool succeeded);

}  // namespace instlogic
