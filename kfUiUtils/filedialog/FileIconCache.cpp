/*
 * Maps a path to an index in an image list, keeping one image per type text from the shell.
 * iconIndexFor first asks for the type alone and answers from the map if it is known; only a new
 * type costs a second query for its icon, which addIcon copies into the list. The first icon fixes
 * the image size and attaches the list to the control, so the control needs its window by then.
 * pictureOf draws a stored image into a bitmap of its own.
 */
#include "kfUiUtils/filedialog/FileIconCache.h"

#include <algorithm>

#include "kfUiUtils/controls/ZelListCtrl.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Files.h"
#include "shim/mfc/GdiWrappers.h"
#include "zelutils/fs/FileFunctions.h"

namespace kfUiUtils {
namespace {

constexpr DWORD kNormalAttribute = 0x80;
constexpr DWORD kDirectoryAttribute = 0x10;
constexpr DWORD kTemporaryAttribute = 0x100;
constexpr UINT kImageListFlags = 0xFF;
constexpr int kImageListGrowth = 32;
// The side of the shell's small icons: the QVGA list's icons.
constexpr int kSmallIconSide = 16;

// The icons' side on this screen: the small icons at the screen's scale.
int iconSide() { return scaledToScreen(kSmallIconSide); }

}  // namespace

FileIconCache::FileIconCache(CZelListCtrl& list) : list_(list) {}

FileIconCache::~FileIconCache() {
  if (folderRecord_.hIcon != nullptr) ::DestroyIcon(folderRecord_.hIcon);
  // The list destroys its small image list with itself; then this call
  // fails and nothing else happens.
  if (imageList_ != nullptr) ::ImageList_Destroy(imageList_);
  indexByType_.clear();
}

int FileIconCache::iconIndexFor(const zelutils::CowString& path) {
  if (path.isEmpty()) return -1;
  // A path that does not exist is treated as a normal file; the shell then judges by the name and
  // these attributes.
  DWORD attributes = kNormalAttribute;
  if (zelutils::fileExists(path)) attributes = ::GetFileAttributesW(path.c_str());
  // Attributes 0x10 make a plain folder, 0x110 do not.
  const bool plainFolder =
      (attributes & kDirectoryAttribute) != 0 && (attributes & kTemporaryAttribute) == 0;
  SHFILEINFOW record{};
  if (plainFolder && folderRecord_.hIcon != nullptr) record = folderRecord_;
  // Cleared so that the null test below sees only an icon the shell has just supplied, not the
  // cached one that folderRecord_ owns.
  record.hIcon = nullptr;

  if (::SHGetFileInfoW(path.c_str(), attributes, &record, sizeof(record),
                       SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) == 0) {
    return -1;
  }
  if (record.szTypeName[0] == 0) {
    // With no type text the path is asked about again as a normal file, and the icon query below
    // uses the same attributes.
    attributes = kNormalAttribute;
    ::SHGetFileInfoW(path.c_str(), attributes, &record, sizeof(record),
                     SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
  }
  const zelutils::CowString type(record.szTypeName);
  if (auto known = indexByType_.find(type); known != indexByType_.end()) return known->second;

  UINT flags = SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES | SHGFI_ICON;
  if (iconSide() <= kSmallIconSide) flags |= SHGFI_SMALLICON;
  if (::SHGetFileInfoW(path.c_str(), attributes, &record, sizeof(record), flags) == 0 ||
      record.hIcon == nullptr) {
    return -1;
  }
  const int index = addIcon(record.hIcon);
  // A failure is not stored, so the next path of this type asks the shell again.
  if (index >= 0) indexByType_[type] = index;
  // The first plain folder's icon passes to folderRecord_ and is freed by the destructor. Other
  // icons can go at once, because the image list holds its own copy.
  if (plainFolder && folderRecord_.hIcon == nullptr) {
    folderRecord_ = record;  // the folder's icon is kept with its record
  } else {
    ::DestroyIcon(record.hIcon);
  }
  return index;
}

int FileIconCache::addIcon(HICON icon) {
  ICONINFO info{};
  if (::GetIconInfo(icon, &info) == FALSE) return -1;
  BITMAP bits{};
  // A monochrome icon has no colour bitmap, so its mask gives the size.
  HBITMAP sizeSource = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
  ::GetObjectW(sizeSource, sizeof(bits), &bits);
  // GetIconInfo creates both bitmaps for the caller, who must delete them.
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  const int iconWidth = bits.bmWidth;
  const int iconHeight = bits.bmHeight;
  if (iconWidth <= 0 || iconHeight <= 0) return -1;

  const int side = iconSide();
  if (imageList_ == nullptr) {
    width_ = side;
    // With a side of 16 and rows of 20 the images are 16 by 20, so a 16 by 16 icon takes the
    // centring path below; with rows of 14 they are 16 by 16 and it is added directly.
    height_ = std::max(side, list_.m_hWnd != nullptr ? list_.rowHeight() : 0);
    imageList_ = ::ImageList_Create(width_, height_, kImageListFlags, 0, kImageListGrowth);
    if (imageList_ == nullptr) return -1;
    if (list_.m_hWnd != nullptr) list_.SetImageList(imageList_, LVSIL_SMALL);
  }
  if (iconWidth == width_ && iconHeight == height_) {
    // Index -1 appends the icon and returns its new index.
    return ::ImageList_ReplaceIcon(imageList_, -1, icon);
  }
  CBitmap centred;
  if (!makeIconBitmap(centred, icon, width_, height_, side)) return -1;
  // The list copies the bitmap, so centred may free its own on return.
  return ::ImageList_Add(imageList_, centred, nullptr);
}

HBITMAP FileIconCache::pictureOf(int index) const {
  if (imageList_ == nullptr || index < 0 || index >= ::ImageList_GetImageCount(imageList_)) {
    return nullptr;
  }
  // The picture is as high as it is wide. For a 16 by 20 image, drawing starts at -2, which cuts 2
  // rows off the top and 2 off the bottom.
  HBITMAP picture = detail::makeFilledBitmap(width_, width_, RGB(255, 0, 255));
  if (picture == nullptr) return nullptr;
  HDC memory = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(memory, picture);
  ::ImageList_Draw(imageList_, index, memory, 0, -(height_ - width_) / 2, ILD_TRANSPARENT);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  return picture;
}

}  // namespace kfUiUtils
