// The fixture of the controls' tests: the dialog machinery's fixture (the
// program's resources, DBGCHK reports counted) with a recording parent, a
// class-library window that logs the toolkit and command messages it gets and
// answers WM_CTLCOLOR* with a brush of its own.
#pragma once

#include <string>
#include <vector>

#include "kfUiUtils/tests/DialogFixture.h"
#include "shim/mfc/Wnd.h"

namespace controltest {

inline constexpr COLORREF kParentBrushColour = RGB(10, 200, 30);

class RecordingParent : public CWnd {
 public:
  RecordingParent();
  ~RecordingParent() override;

  // A visible top-level window over the whole 320 x 240 screen.
  bool create();
  std::vector<kfUiUtils::tests::RecordedMessage> log;
  int count(UINT message) const;
  // The last of that message; null when none came.
  const kfUiUtils::tests::RecordedMessage* last(UINT message) const;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  HBRUSH brush_;
};

class ControlTest : public dialogtest::DialogTest {
 protected:
  ControlTest();
  ~ControlTest() override;

  // A child button of the parent with that text, style and id.
  HWND makeButton(const char16_t* text, DWORD style, const RECT& rect, int id) const;
  // How often the click sound was played since the call log was cleared.
  static int clickSounds();
  // The colour of a pixel of a window's client area as painted.
  static COLORREF pixelAt(HWND window, int x, int y);
  // Pixels of a client rectangle that differ from `colour`.
  static int pixelsOtherThan(HWND window, const RECT& area, COLORREF colour);

  RecordingParent parent;
};

}  // namespace controltest
