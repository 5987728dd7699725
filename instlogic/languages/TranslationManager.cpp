/*
 * Collects, per language id, a name and a source in two parallel maps, then turns the chosen
 * source into the text table the process uses. loadTranslationMap fills the maps from the lng
 * folder and the payload, and adoptBulletinLanguages may then replace entries, so it has to run
 * after it. queueLanguageDownloads reads the entries marked as coming from the bulletin, and
 * loadCurrentTranslation tries the file sources before the payload. Language files are reached
 * through platform_, while the decoded working file goes through the controller's getHalIn.
 */
#include "instlogic/languages/TranslationManager.h"

#include <algorithm>
#include <span>

#include "core/bulletin/Bulletin.h"
#include "core/documents/CountedText.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/web/DownloadBatch.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/Logger.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The installer format the language files belong to.
constexpr const char16_t* kLanguageFormat = u"5.1";
// Repeats the version in kLanguageFormat. languageFilePath builds names from that constant and
// parseLanguageFileName checks this prefix, so changing only one would make the manager ignore
// files it stored itself.
constexpr std::u16string_view kLanguageFilePrefix = u"lng_5.1_";
constexpr std::u16string_view kLanguageFileExtension = u".lng";
constexpr const char16_t* kLngFolderName = u"/lng";
constexpr const char16_t* kTranslationMapEntry = u"TranslationMap";
constexpr std::size_t kDigestLength = 40;
constexpr std::size_t kMaxLanguageIdDigits = 5;

bool isPlainName(std::u16string_view name) {
  return name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos;
}

}  // namespace

// Appends to `records` without clearing it. Bytes after the last counted record are not looked at.
bool readTranslationMap(const std::vector<std::uint8_t>& bytes,
                        std::vector<TranslationMapRecord>& records) {
  zelutils::MemoryByteStream stream(bytes);
  std::uint8_t countBytes[4];
  if (!zelutils::readExactly(stream, countBytes, sizeof countBytes)) return false;
  // Assembled byte by byte, so the result does not depend on the host's byte order: 02 01 00 00
  // gives 258.
  const std::uint32_t count = std::uint32_t{countBytes[0]} | (std::uint32_t{countBytes[1]} << 8) |
                              (std::uint32_t{countBytes[2]} << 16) |
                              (std::uint32_t{countBytes[3]} << 24);
  // The count is not used to reserve memory. An oversized count simply ends at the first record
  // that cannot be read in full.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t idBytes[2];
    if (!zelutils::readExactly(stream, idBytes, sizeof idBytes)) return false;
    TranslationMapRecord record;
    record.languageId = static_cast<std::uint16_t>(idBytes[0] | (idBytes[1] << 8));
    if (!core::readCountedText(stream, record.name)) return false;
    records.push_back(std::move(record));
  }
  return true;
}

bool parseLanguageFileName(const CowString& fileName, std::uint16_t& languageId, CowString& name) {
  const std::u16string_view text = fileName.view();
  // The length test comes first so that the subtraction below cannot wrap around. Prefix and
  // extension take 12 characters together, and the comparison is case-sensitive.
  if (text.size() < kLanguageFilePrefix.size() + kLanguageFileExtension.size() ||
      !text.starts_with(kLanguageFilePrefix) || !text.ends_with(kLanguageFileExtension)) {
    return false;
  }
  const std::u16string_view middle =
      text.substr(kLanguageFilePrefix.size(),
                  text.size() - kLanguageFilePrefix.size() - kLanguageFileExtension.size());
  // Splits at the first underscore, so the name part may hold more of them. "lng_5.1_1033_AB.lng"
  // leaves "1033_AB" here, with the separator at 4, and yields id 1033 and name "AB".
  const std::size_t separator = middle.find(u'_');
  if (separator == std::u16string_view::npos || separator == 0 ||
      separator > kMaxLanguageIdDigits) {
    return false;
  }
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < separator; ++i) {
    if (middle[i] < u'0' || middle[i] > u'9') return false;
    id = id * 10 + static_cast<std::uint32_t>(middle[i] - u'0');
  }
  // Five digits reach at most 99999, which fits the 32-bit accumulator, so the range can be tested
  // after the loop: 70000 is refused here instead of being cut down to 16 bits.
  if (id == 0 || id > UINT16_MAX) return false;
  const std::u16string_view rest = middle.substr(separator + 1);
  languageId = static_cast<std::uint16_t>(id);
  name = CowString(rest.data(), static_cast<int>(rest.size()));
  return true;
}

CowString languageFilePath(const CowString& folder, std::uint16_t languageId,
                           const CowString& name) {
  if (folder.isEmpty() || !isPlainName(name.view())) return {};
  return platform::joinPath(folder,
                            zelutils::formatString(u"lng_%s_%d_%s.lng", kLanguageFormat,
                                                   static_cast<std::int32_t>(languageId), name));
}

// Lower-case digits are refused, which leaves one spelling per digest for the comparisons with
// names_.
bool isLanguageDigest(const CowString& text) {
  const std::u16string_view digits = text.view();
  return digits.size() == kDigestLength &&
         std::all_of(digits.begin(), digits.end(), [](char16_t c) {
           return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
         });
}

TranslationManager::TranslationManager(InstallerController& controller,
                                       std::shared_ptr<platform::PlatformAccess> platformAccess,
                                       bool allowBulletinLanguages)
    : controller_(controller),
      platform_(std::move(platformAccess)),
      allowBulletinLanguages_(allowBulletinLanguages) {
  // The settings are read once, here, so the controller's install data must already be filled in.
  // The parameter has been moved from by now, hence the use of platform_.
  const core::ProjectSettings& settings = controller_.getInstallData().settings();
  const CowString dataFolder =
      buildInstallerDataFolder(*platform_, settings.isMergeProject(), settings.programUuidText());
  // With lngFolder_ left empty, listings come back empty and languageFilePath gives no path, so
  // nothing is queued for download and the payload remains the source.
  if (dataFolder.isEmpty()) return;
  // Made only when a language file is to be stored there: a run that ends
  // without installing leaves no installer data folder behind.
  lngFolder_ = platform::joinPath(dataFolder, kLngFolderName);
}

std::vector<CowString> TranslationManager::listLngFolder() const {
  std::vector<CowString> fileNames;
  std::unique_ptr<platform::FileFinder> finder;
  if (lngFolder_.isEmpty() || !platform_->findFiles(lngFolder_, finder)) return fileNames;
  do {
    // In a do-while loop, continue jumps to the condition, so the finder still advances past a
    // folder.
    if (finder->isFolder()) continue;
    CowString fileName;
    finder->name(fileName);
    fileNames.push_back(fileName);
  } while (finder->next());
  return fileNames;
}

bool TranslationManager::loadTranslationMap() {
  names_.clear();
  sources_.clear();
  scanInstalledLanguageFiles();
  std::vector<std::uint8_t> bytes;
  // A missing or too short entry still leaves the languages found by the scan in both maps.
  if (!controller_.getPayloadArchive().extractToBuffer(kTranslationMapEntry, bytes) ||
      bytes.size() < 4) {
    return false;
  }
  std::vector<TranslationMapRecord> records;
  const bool whole = readTranslationMap(bytes, records);
  for (const TranslationMapRecord& record : records) {
    // The first entry wins: an installed file takes precedence over the payload's record, and a
    // repeated id within the map is ignored.
    if (names_.contains(record.languageId)) continue;
    names_[record.languageId] = record.name;
    sources_[record.languageId] = TranslationFromPayload;
  }
  if (!whole)
    zelutils::logW(u"The translation map is damaged after %d languages",
                   static_cast<std::int32_t>(records.size()));
  return whole;
}

void TranslationManager::scanInstalledLanguageFiles() {
  for (const CowString& fileName : listLngFolder()) {
    std::uint16_t languageId = 0;
    CowString name;
    if (!parseLanguageFileName(fileName, languageId, name)) continue;
    // When the folder holds several files of one language, the last one listed decides the name.
    names_[languageId] = name;
    sources_[languageId] = TranslationFromInstalledFile;
  }
}

void TranslationManager::adoptBulletinLanguages(const core::Bulletin& bulletin) {
  if (!allowBulletinLanguages_ || bulletin.installerVersionText() != CowString(kLanguageFormat)) {
    return;
  }
  for (unsigned i = 0; i < bulletin.installerLanguageCount(); ++i) {
    const std::shared_ptr<core::InstallerLanguage> language = bulletin.installerLanguage(i);
    if (!language || language->languageId == 0) continue;
    // The digest becomes a file name in the lng folder.
    if (!isLanguageDigest(language->digest)) {
      zelutils::logW(u"Language %d of the bulletin has no valid digest",
                     static_cast<std::int32_t>(language->languageId));
      continue;
    }
    const auto known = names_.find(language->languageId);
    // An equal digest keeps its present source, so a language the payload or an installed file
    // already provides in this form is not downloaded again.
    if (known != names_.end() && known->second == language->digest) continue;
    names_[language->languageId] = language->digest;
    sources_[language->languageId] = TranslationFromBulletin;
  }
  // At this point names_ may hold a digest whose file is not there yet. A lone older file survives
  // the pruning and can serve loadCurrentTranslation if the download does not arrive.
  pruneLanguageFiles();
}

void TranslationManager::pruneLanguageFiles() {
  // The surviving file of each language so far: its name part and file name.
  std::map<std::uint16_t, std::pair<CowString, CowString>> seen;
  // The listing is complete before the first deletion, so removing files does not disturb a
  // running search.
  for (const CowString& fileName : listLngFolder()) {
    std::uint16_t languageId = 0;
    CowString name;
    if (!parseLanguageFileName(fileName, languageId, name)) continue;
    const auto earlier = seen.find(languageId);
    if (earlier == seen.end()) {
      seen.emplace(languageId, std::make_pair(name, fileName));
      continue;
    }
    const auto expected = names_.find(languageId);
    // With files A and B listed in that order, a known name B deletes A and records B, while a
    // known name A, or one matching neither, deletes B. Either way one file is left when the next
    // one is compared.
    if (expected == names_.end() || expected->second != name) {
      platform_->deleteFile(platform::joinPath(lngFolder_, fileName));
    } else {
      platform_->deleteFile(platform::joinPath(lngFolder_, earlier->second.second));
      earlier->second = std::make_pair(name, fileName);
    }
  }
}

std::size_t TranslationManager::queueLanguageDownloads(DownloadBatch& downloader,
                                                       const core::Bulletin& bulletin) {
  downloader.clear();
  for (const auto& [languageId, source] : sources_) {
    if (source != TranslationFromBulletin) continue;
    const CowString& digest = names_[languageId];
    const CowString path = languageFilePath(languageId, digest);
    // A file already stored under this digest needs no download, and its entry still counts as a
    // bulletin language.
    if (path.isEmpty() || platform_->exists(path, nullptr)) continue;
    const CowString url = bulletin.installerLanguageUrl(languageId);
    if (url.isEmpty()) continue;
    // The folder is created just before the first item is added, so a run with nothing to fetch
    // creates none. On failure the batch is still empty and the answer is 0.
    if (downloader.count() == 0 && !platform::createDirectories(*platform_, lngFolder_)) {
      zelutils::logW(u"Cannot create the language folder %s", lngFolder_);
      break;
    }
    downloader.add(path, languageId, digest, url);
  }
  return downloader.count();
}

void TranslationManager::loadCurrentTranslation(std::uint16_t languageId) {
  // Unloading comes first, so the early returns below leave no texts of the previously loaded
  // language behind.
  zelutils::unloadTranslation();
  if (controller_.loadSideTranslation(languageId)) return;
  const auto source = sources_.find(languageId);
  if (languageId == 1033 || source == sources_.end()) return;

  const CowString out = platform::joinPath(controller_.getTempFolder(), kCurrentTranslationName);
  bool written = false;
  if (source->second != TranslationFromPayload) {
    written = installDownloadedLanguage(out, languageId);
    if (!written) {
      // Passes the path that was just tried as the exception, so the search does not return the
      // same file again.
      const CowString installed =
          findInstalledLanguageFile(languageId, languageFilePath(languageId, names_[languageId]));
      if (!installed.isEmpty()) written = installLanguageFile(out, installed);
    }
  }
  if (!written) written = writePayloadTranslation(out, languageId);
  if (written) zelutils::loadTranslation(out);
  // The table holds its own copy of the texts.
  const std::shared_ptr<platform::PlatformAccess> installerSide = controller_.getHalIn();
  // Runs after failed attempts too, so that a partly written file does not stay in the working
  // folder.
  if (installerSide->exists(out, nullptr)) installerSide->deleteFile(out);
}

CowString TranslationManager::languageFilePath(std::uint16_t languageId,
                                               const CowString& name) const {
  return instlogic::languageFilePath(lngFolder_, languageId, name);
}

CowString TranslationManager::findInstalledLanguageFile(std::uint16_t languageId,
                                                        const CowString& except) const {
  for (const CowString& fileName : listLngFolder()) {
    std::uint16_t id = 0;
    CowString name;
    if (!parseLanguageFileName(fileName, id, name) || id != languageId) continue;
    const CowString path = platform::joinPath(lngFolder_, fileName);
    // Compared without regard to case, so a path differing from `except` only in case counts as
    // the same file.
    if (!except.isEmpty() && zelutils::compareNoCase(path, except) == 0) continue;
    return path;
  }
  return {};
}

bool TranslationManager::installLanguageFile(const CowString& destination,
                                             const CowString& source) {
  std::uint64_t size = 0;
  if (source.isEmpty() || !platform_->getFileSize(source, size)) return false;
  // The limit is applied to the stored size before the file is read into memory, and again to the
  // decoded size in unpackLzmaBuffer, since a small stream can expand greatly.
  if (size > kMaxLanguageFileSize) {
    zelutils::logW(u"The language file %s is too large", source);
    return false;
  }
  std::vector<std::uint8_t> stored;
  std::vector<std::uint8_t> translation;
  if (!platform::readWholeFile(*platform_, stored, source)) return false;
  if (!unpackLzmaBuffer(std::span<const std::uint8_t>(stored), kMaxLanguageFileSize, translation)) {
    zelutils::logW(u"The language file %s cannot be decoded", source);
    return false;
  }
  return platform::writeWholeFile(*controller_.getHalIn(), translation, destination);
}

bool TranslationManager::installDownloadedLanguage(const CowString& destination,
                                                   std::uint16_t languageId) {
  const auto name = names_.find(languageId);
  if (name == names_.end()) return false;
  return installLanguageFile(destination, languageFilePath(languageId, name->second));
}

bool TranslationManager::writePayloadTranslation(const CowString& destination,
                                                 std::uint16_t languageId) {
  const CowString entry =
      zelutils::formatString(u"Translation_%d", static_cast<std::int32_t>(languageId));
  PayloadArchive& payload = controller_.getPayloadArchive();
  // A missing entry counts as success, unlike one that is present but cannot be extracted or
  // written.
  if (payload.findEntry(entry) < 0) return true;
  std::vector<std::uint8_t> translation;
  return payload.extractToBuffer(entry, translation) &&
         platform::writeWholeFile(*controller_.getHalIn(), translation, destination);
}

}  // namespace instlogic
