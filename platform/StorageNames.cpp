/*
 * Formats sizes and matches paths to storages by comparing folder texts without regard to case.
 * storageForPath normalises each listed storage with storageFolder and picks the longest one that
 * coversPath accepts; programFolderOnStorage uses the same test, and missingStorageFolder builds
 * on its answer for the root. Storages and special folders are queried afresh on each call;
 * nothing is kept here.
 */
#include "platform/StorageNames.h"

#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace platform {

namespace {

using zelutils::isSeparator;

CowString withoutLeadingSeparators(const CowString& name) {
  int start = 0;
  while (start < name.length() && isSeparator(name[start])) ++start;
  return name.midFrom(start);
}

// prefix is the start of path (without regard to case) and ends there at a
// separator: its own last character, or the path's next one or end.
bool coversPath(const CowString& prefix, const CowString& path, char16_t separator) {
  // "\SD Card" (8 characters) covers "\SD Card\Product", where path[8] is the separator, but not
  // "\SD Card2". The equal-length test comes before path[length], so that index stays inside the
  // path.
  const int length = prefix.length();
  if (length > path.length() || zelutils::compareNoCase(path.left(length), prefix) != 0) {
    return false;
  }
  return length == 0 || length == path.length() || prefix[length - 1] == separator ||
         path[length] == separator;
}

}  // namespace

CowString formatByteSize(std::uint64_t size, std::int32_t precision, bool allowBytes) {
  if (precision < 0) precision = 0;
  if (precision >= 7) precision = 2;
  if (size < 1024 && allowBytes) {
    return zelutils::formatString(u"%d %s", static_cast<std::int32_t>(size), u"bytes");
  }
  // The unit is chosen before rounding: 1048575 with precision 2 gives "1024.00 kB", not "1.00
  // MB". Without allowBytes, 512 gives "0.50 kB".
  double value = static_cast<double>(size);
  const char16_t* unit = u"GB";
  if (size < 1048576) {
    value /= 1024.0;
    unit = u"kB";
  } else if (size < 1073741824) {
    value /= 1048576.0;
    unit = u"MB";
  } else {
    value /= 1073741824.0;
  }
  return zelutils::formatString(u"%.*f %s", precision, value, unit);
}

CowString rootStorageDisplayName(const std::vector<CowString>& storages) {
  for (const char16_t* name : {u"Internal Storage", u"Internal Memory", u"Main Storage"}) {
    bool taken = false;
    for (const CowString& storage : storages) {
      taken =
          taken || zelutils::compareNoCase(withoutLeadingSeparators(storage).c_str(), name) == 0;
    }
    if (!taken) return CowString(name);
  }
  return CowString(u"\\");
}

CowString storageFolder(const CowString& storage) {
  CowString folder = zelutils::toBackslashes(storage);
  if (folder.isEmpty() || !isSeparator(folder[0])) folder = u"\\" + folder;
  return zelutils::withoutTrailingSeparator(folder);
}

CowString storageForPath(const CowString& path, PlatformAccess& platform, bool nameTheRoot) {
  std::vector<CowString> storages;
  platform.getStorageCards(storages);
  const CowString target = zelutils::toBackslashes(path);
  const CowString* best = nullptr;
  CowString bestFolder;
  for (const CowString& storage : storages) {
    // storageFolder turns an empty entry into "\", which would cover every path that starts with a
    // separator.
    if (storage.isEmpty()) continue;
    const CowString folder = storageFolder(storage);
    // With "\" and "\SD Card" listed, "\SD Card\Product" fits both and the longer folder wins;
    // among equally long folders the first listed stays.
    if (coversPath(folder, target, u'\\') && (!best || folder.length() > bestFolder.length())) {
      best = &storage;
      bestFolder = folder;
    }
  }
  if (!best) return CowString();
  if (nameTheRoot && bestFolder == u"\\") return rootStorageDisplayName(storages);
  return *best;
}

CowString programFolderOnStorage(PlatformAccess& platform, const CowString& storageRoot) {
  CowString folder;
  if (platform.getSpecialFolderPath(CSIDL_PROGRAM_FILES, folder)) {
    while (!folder.isEmpty() && isSeparator(folder[folder.length() - 1])) {
      folder = folder.left(folder.length() - 1);
    }
    CowString root(storageRoot);
    root.replaceChar(u'\\', u'/');
    CowString forwardFolder(folder);
    forwardFolder.replaceChar(u'\\', u'/');
    // For the root "\" a device folder "\Program Files" is covered and returned as it is. For "\SD
    // Card" it is not, so its last name is joined to that storage instead.
    if (coversPath(root, forwardFolder, u'/')) return folder;
    const CowString lastName = zelutils::fileNameOf(folder);
    if (lastName.length() >= 2) return joinPath(storageRoot, lastName);
  }
  return joinPath(storageRoot, u"Program Files");
}

CowString missingStorageFolder(const CowString& path, PlatformAccess& platform,
                               const CowString& productFolder) {
  std::vector<CowString> parts;
  splitText(path, u"\\/", parts);
  if (parts.empty()) return CowString();
  const CowString top = u"\\" + parts.front();
  bool isFolder = false;
  // A plain file of that name does not count as the folder.
  if (platform.exists(top, &isFolder) && isFolder) return CowString();
  std::vector<CowString> programParts;
  splitText(programFolderOnStorage(platform, u"\\"), u"\\/", programParts);
  // Only the first names are compared, so a path at any depth below the program folder's top
  // folder is accepted.
  if (!programParts.empty() && zelutils::compareNoCase(programParts.front(), parts.front()) == 0) {
    return CowString();
  }
  // A new folder right in the root is the product's own only by its name:
  // the device cannot tell any other name from a card that is not there.
  std::vector<CowString> productParts;
  splitText(productFolder, u"\\/", productParts);
  // With the product folder "\Product", the path "\Product" is accepted, while "\Product\Data" has
  // two parts and gives "\Product" as missing.
  if (parts.size() == 1 && productParts.size() == 1 &&
      zelutils::compareNoCase(parts.front(), productParts.front()) == 0) {
    return CowString();
  }
  return top;
}

}  // namespace platform
