// The base of dialogs that live inside another dialog as a page: no title-bar
// menu and no caption of its own, created hidden and full screen, it tells its
// parent when it is activated, pauses the field application's 3D window while
// it exists (until onResume) and hands Escape (and its end when nobody sees
// the screen) to its parent.
#pragma once

#include "kfUiUtils/dialogs/DlgBase.h"

namespace kfUiUtils {

class CPropPgDlgBase : public CDlgBase {
 public:
  CPropPgDlgBase(const TemplateIdSet& templates, CWnd* parent);

  bool OnInitDialog() override;
  int onEnterKey() override { return 1; }
  int onEscapeKey() override;
  // A page's close is its parent's Cancel, as Escape's (posted: the parent
  // may destroy the page).
  void onScreenLost() override;
  void onScreenClassChanged() override;
  void checkDialogSize() override;
  int onResume() override;
  bool stretchOnOddScreen() override { return false; }
  SIZE getRequiredSize() override;
  int getDialogKind() override { return 3; }

  // ---- Added for pages
  // The template adapted to the window its parent gave the page: where it is
  // laid out for the screen (laysTemplateOutForScreen), every control scaled
  // from the template's size to the page's.
  void fitTemplateToWindow();
  virtual int onPause() { return pause3D(); }
  virtual int pause3D();
  virtual int onPageSpare1() { return 1; }
  virtual void invalidatePage() { InvalidateRect(nullptr, true); }
  virtual int onPageSpare2() { return 1; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CPropPgDlgBase"; }

 private:
  // Kept for derived pages; the toolkit does not use them.
  [[maybe_unused]] bool spareFlag1_ = false;
  [[maybe_unused]] bool spareFlag2_ = false;
  zelutils::CowString spareText_;
};

}  // namespace kfUiUtils
