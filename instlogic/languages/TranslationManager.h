// Where the installer's own texts come from, language by language: the
// payload ("Translation_<lcid>", listed with its digest in "TranslationMap"),
// a language file installed earlier into the lng folder (the installer data
// folder joined with "/lng"), a newer file that the update bulletin offers,
// or a side file beside the program. The manager keeps one language file per
// language in the lng folder and loads the current language's translation
// by writing it decoded to "CurrentLang.lng" in the controller's working
// folder, loading that into the process-wide translation table and deleting
// it again.
//
// Language files are named "lng_5.1_<lcid>_<name>.lng", the name being the
// digest of the file's content as 40 upper-case hexadecimal digits; their
// content is an LZMA stream with its 13-byte header, decoded with a limit.
//
// Made for one task and destroyed; every operation runs on the user-interface
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace core {
class Bulletin;
}  // namespace core

namespace instlogic {

class DownloadBatch;
class InstallerController;

// Where a language's translation comes from (TranslationManager::sources).
enum TranslationSource : std::int32_t {
  TranslationFromPayload = 0,
  TranslationFromBulletin = 1,  // a file still to be downloaded
  TranslationFromInstalledFile = 2,
};

// One record of a "TranslationMap" entry.
struct TranslationMapRecord {
  std::uint16_t languageId = 0;
  zelutils::CowString name;
};

// Reads the bytes of a "TranslationMap" entry: a u32 count, then per record a
// u16 language id and a counted UTF-16LE text, all little-endian. Records
// read before a damaged one stay in `records`; the answer is then false.
bool readTranslationMap(const std::vector<std::uint8_t>& bytes,
                        std::vector<TranslationMapRecord>& records);

// Splits "lng_5.1_<lcid>_<name>.lng". The language id is 1 to 5 decimal
// digits with a value from 1 to 65535; the name is the rest, possibly empty.
// False, both outputs unchanged, for any other name.
bool parseLanguageFileName(const zelutils::CowString& fileName, std::uint16_t& languageId,
                           zelutils::CowString& name);

// The language file's path in the folder; empty when the folder is empty or
// when the name is not a plain file-name part (it holds "/" or "\", or is "."
// or "..").
zelutils::CowString languageFilePath(const zelutils::CowString& folder, std::uint16_t languageId,
                                     const zelutils::CowString& name);

// A name that a bulletin may give a language file: exactly 40 upper-case
// hexadecimal digits.
bool isLanguageDigest(const zelutils::CowString& text);

class TranslationManager {
 public:
  // The largest language file read, and the most its decoding may give.
  static constexpr std::uint64_t kMaxLanguageFileSize = std::uint64_t{16} << 20;
  static constexpr const char16_t* kCurrentTranslationName = u"CurrentLang.lng";

  // The lng folder lies on platformAccess's side; every missing folder of
  // it is created.
  TranslationManager(InstallerController& controller,
                     std::shared_ptr<platform::PlatformAccess> platformAccess,
                     bool allowBulletinLanguages);
  virtual ~TranslationManager() = default;
  TranslationManager(const TranslationManager&) = delete;
  TranslationManager& operator=(const TranslationManager&) = delete;

  // The name part of each language's file, and where its translation comes
  // from (a TranslationSource).
  const std::map<std::uint16_t, zelutils::CowString>& names() const { return names_; }
  const std::map<std::uint16_t, std::int32_t>& sources() const { return sources_; }
  // Empty when the controller has no installer data folder.
  const zelutils::CowString& lngFolder() const { return lngFolder_; }

  // Rebuilds names and sources: the installed language files first, then
  // the payload's "TranslationMap" for the languages without one. False when
  // the entry is absent, shorter than 4 bytes or damaged (the records before
  // the damage are kept).
  bool loadTranslationMap();
  // names and sources of every language file in the lng folder.
  void scanInstalledLanguageFiles();
  // The bulletin's languages whose digest differs from the known name become
  // languages to download (only when allowed and for installer version
  // "5.1"; entries whose digest is not a plain digest are passed over), then
  // the lng folder is pruned.
  void adoptBulletinLanguages(const core::Bulletin& bulletin);
  // Keeps at most one file per language in the lng folder, preferring the
  // one named names[lcid].
  void pruneLanguageFiles();
  // Empties the downloader and adds an item for every bulletin language, in
  // ascending order, whose file is missing and that the bulletin gives an
  // address for; answers the downloader's item count.
  std::size_t queueLanguageDownloads(DownloadBatch& downloader, const core::Bulletin& bulletin);
  // Loads the language's translation into the process-wide table: a side
  // file when there is one; nothing for 1033 and languages without a
  // source; otherwise the downloaded file, another installed file of the
  // language, or the payload's entry, whichever first works.
  void loadCurrentTranslation(std::uint16_t languageId);

  zelutils::CowString languageFilePath(std::uint16_t languageId,
                                       const zelutils::CowString& name) const;
  // The first language file of the lng folder, in listing order, of that
  // language whose path is not `except`; empty when none.
  zelutils::CowString findInstalledLanguageFile(std::uint16_t languageId,
                                                const zelutils::CowString& except = {}) const;
  // Decodes the language file `source` and writes the translation to
  // `destination` on the installer side.
  bool installLanguageFile(const zelutils::CowString& destination,
                           const zelutils::CowString& source);
  // installLanguageFile from the file named names[lcid].
  bool installDownloadedLanguage(const zelutils::CowString& destination, std::uint16_t languageId);
  // Writes the payload's translation of the language to `destination` on
  // the installer side; true without writing when the payload has none.
  bool writePayloadTranslation(const zelutils::CowString& destination, std::uint16_t languageId);

 private:
  // The names of the files (not folders) in the lng folder, in listing order.
  std::vector<zelutils::CowString> listLngFolder() const;

  InstallerController& controller_;
  const std::shared_ptr<platform::PlatformAccess> platform_;
  const bool allowBulletinLanguages_;
  zelutils::CowString lngFolder_;
  std::map<std::uint16_t, zelutils::CowString> names_;
  std::map<std::uint16_t, std::int32_t> sources_;
};

}  // namespace instlogic
