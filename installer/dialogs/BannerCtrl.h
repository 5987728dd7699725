// A picture control that shows one image at a time from a list of image
// files, moves on to the next on a timer, and opens the shown image's link
// when it is tapped. The welcome page shows its single welcome image with it,
// the installation page the rotating banners of the install data.
//
// Files ending in ".bmp" (in any case) are read as bitmap files, all others
// as JPEG. The control owns the bitmap it shows: it deletes it before it
// loads the next one and when its window goes.
#pragma once

#include <cstddef>
#include <vector>

#include "kfUiUtils/images/JpegInterface.h"
#include "shim/mfc/Controls.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

class BannerCtrl : public CStatic {
 public:
  // The id of the rotation timer.
  static constexpr UINT_PTR kTimerId = 800;

  BannerCtrl() = default;
  ~BannerCtrl() override;
  BannerCtrl(const BannerCtrl&) = delete;
  BannerCtrl& operator=(const BannerCtrl&) = delete;

  // Stops the rotation and forgets every entry; the shown image stays until
  // the next advance.
  void clear();
  // Appends an image; a non-empty link is opened when the image is tapped.
  // The next advance starts again at the first entry.
  void add(const zelutils::CowString& path, const zelutils::CowString& link);
  // Nothing without entries; otherwise the rotation timer runs every
  // intervalMs and the first image is shown at once.
  void start(UINT intervalMs);
  // The timer keeps running but advances no more.
  void stop() { stopped_ = true; }

  // Shows the next entry, wrapping to the first after the last.
  void advance();

  std::size_t entryCount() const { return entries_.size(); }
  // The entry shown (or tried) last; entryCount() right after add.
  std::size_t currentIndex() const { return current_; }
  HBITMAP shownBitmap() const { return bitmap_; }
  bool hasLinks() const { return hasLinks_; }
  bool isStopped() const { return stopped_; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // Taps reach the control only with SS_NOTIFY.
  void PreSubclassWindow() override;
  const char* runtimeClassName() const override { return "BannerCtrl"; }

 private:
  struct Entry {
    zelutils::CowString path;
    zelutils::CowString link;
  };

  // The image file as a bitmap the caller owns; null when it cannot be read.
  HBITMAP loadImage(const zelutils::CowString& path);
  void paint();
  void openLink();
  void deleteBitmap();

  std::vector<Entry> entries_;
  std::size_t current_ = 0;
  kfUiUtils::CJpegInterface jpeg_;
  HBITMAP bitmap_ = nullptr;
  bool stopped_ = true;
  bool hasLinks_ = false;
};

}  // namespace installer
