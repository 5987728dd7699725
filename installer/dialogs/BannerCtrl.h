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
#include <cstdint>
#include <vector>

#include "kfUiUtils/images/JpegInterface.h"
#include "shim/mfc/Controls.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

// The screen kind of the install data's images (welcome image, banners) for
// a screen class of the toolkit: PPC 0 "_ppcV", QVGA 1 "_qvga", IC 2 "_pc",
// PPC Wide 3 "_ppcH".
std::int32_t bannerScreenKind(std::int32_t screenClass);

// Where a screen kind has no image of its own, the QVGA one stands in (a
// product may ship its QVGA images only): logs "<baseName><suffix> is missing;
// <baseName>_qvga is shown in its place" the first time in the process for
// that image, not at every page that shows it.
void reportQvgaStandIn(const zelutils::CowString& baseName, std::int32_t screenKind);
// The images reported so far are forgotten.
void forgetReportedStandInsForTesting();

// The size of a QVGA image standing in on the current screen: at the screen's
// scale (kfUiUtils::screenScalePercent), as the toolkit's own QVGA bitmaps
// are, proportions kept, and never larger than the control's client area, so
// that nothing of it is cut.
SIZE standInSize(SIZE image, SIZE client);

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
  // The next advance starts again at the first entry. A QVGA image standing
  // in for one the screen class lacks is shown scaled (standInSize).
  void add(const zelutils::CowString& path, const zelutils::CowString& link,
           bool qvgaStandIn = false);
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
    bool qvgaStandIn = false;
  };

  // The image file as a bitmap the caller owns; null when it cannot be read.
  HBITMAP loadImage(const Entry& entry);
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
