// The base of dialogs that live inside another dialog as a page: no title-bar
// menu and no caption of its own, created hidden and full screen, it tells its
// parent when it is activated, pauses the field application's 3D window while
// it exists (until onResume) and hands Escape (and its end when nobody sees
// the screen) to its parent.
#pragma once

#include <optional>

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
  // The place its parent gives the page (in the parent's client
  // coordinates), set before the window is made: the page adapts its
  // template to it as WM_INITDIALOG arrives, before any initialisation
  // subclasses or wraps its controls, as a top-level dialog is laid out on
  // the screen, so that a control that sizes itself (a check box as tall as
  // its mark) is scaled once. The parent moves the page there once made
  // (the page's full-screen step moves it before).
  void setPlace(const RECT& place) { place_ = place; }
  virtual int onPause() { return pause3D(); }
  virtual int pause3D();
  virtual int onPageSpare1() { return 1; }
  virtual void invalidatePage() { InvalidateRect(nullptr, true); }
  virtual int onPageSpare2() { return 1; }

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CPropPgDlgBase"; }

 private:
  // Where the template does not fit the place as it is (or the screen is
  // non-standard), every control scaled from the template's size to the
  // place's, and the page moved there.
  void fitTemplateTo(const RECT& place);

  std::optional<RECT> place_;
  // Kept for derived pages; the toolkit does not use them.
  [[maybe_unused]] bool spareFlag1_ = false;
  [[maybe_unused]] bool spareFlag2_ = false;
  zelutils::CowString spareText_;
};

}  // namespace kfUiUtils
