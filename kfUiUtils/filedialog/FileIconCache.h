// One image per type of file for the file dialog's list: the shell's type
// text of a path decides, so each type is looked up in the shell once per
// dialog. The image list is made by the first icon (its size fixes the
// images' size) and given to the list as its small image list; a later icon
// of another size is drawn centred on a bitmap of that size.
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
