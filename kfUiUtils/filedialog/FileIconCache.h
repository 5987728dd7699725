// One image per type of file for the file dialog's list: the shell's type
// text of a path decides, so each type is looked up in the shell once per
// dialog. The images are the shell's small icons at the screen's scale (the
// large ones where that is larger than they are), at least a list row high;
// the image list is made with the first icon and given to the list as its
// small image list; an icon of another size is drawn at that size, centred.
#pragma once

#include <map>

#include "shim/shell/FileInfo.h"
#include "zelutils/zeltext/CowString.h"

struct ImageListObject;
using HIMAGELIST = ImageListObject*;

namespace kfUiUtils {

class CZelListCtrl;

class FileIconCache {
 public:
  explicit FileIconCache(CZelListCtrl& list);
  ~FileIconCache();
  FileIconCache(const FileIconCache&) = delete;
  FileIconCache& operator=(const FileIconCache&) = delete;

  // The image of the path's type, or -1 (an empty path, a failed shell
  // query, an image that could not be added).
  int iconIndexFor(const zelutils::CowString& path);

  // The image as a picture of the icon's side, square, on the key colour
  // (magenta) that a picture static keys on; null for no image. The caller
  // owns it.
  HBITMAP pictureOf(int index) const;

  HIMAGELIST imageList() const { return imageList_; }
  int imageWidth() const { return width_; }
  int imageHeight() const { return height_; }

 private:
  int addIcon(HICON icon);

  SHFILEINFOW folderRecord_{};  // hIcon null while no folder is cached
  std::map<zelutils::CowString, int> indexByType_;
  HIMAGELIST imageList_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  CZelListCtrl& list_;
};

}  // namespace kfUiUtils
