// The toolkit's owner-drawn button: fourteen kinds (push, flat push, arrow,
// split, toggle, check-box, radio and select-only buttons), an optional
// bitmap, a caption and metrics by screen class. Dialogs subclass their
// buttons with it; the dialog base wraps each remaining plain push button of
// a dialog into a self-deleting one (wrapChildButtons).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kfUiUtils/images/ScreenClass.h"
#include "shim/mfc/Controls.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

// Posted to the parent when a toggle or check-box button changes its state:
// the control's id, the new state (1 or 0).
inline constexpr UINT kMessageButtonChecked = 41879;
// drawMode that copies the bitmap opaquely; any other value draws it keyed.
inline constexpr int kDrawBitmapOpaque = 0x7FFFFFFF;

class CZelButton : public CButton {
 public:
  // Flat push (2), placement 2, focus style 0, unchecked, caption colour 24
  // of the current scheme, the QVGA metrics at the screen's scale.
  CZelButton();
  ~CZelButton() override;

  // 0 to 13; another kind is reported and changes nothing. Kinds 8, 9 and 13
  // start checked, the others unchecked.
  void setKind(int kind);
  // 0: the bitmap alone; 1, 2: one caption line; 3, 4: a wrapped caption.
  void setBitmapPlacement(int placement);
  // 2 draws the focus rectangle (and on a default push button its frame).
  void setFocusStyle(int style);
  // Loads the set's bitmap of the screen class from the module (the current
  // resource module for none), falling back to the program's own and to the
  // QVGA member at the screen's scale (loadBitmapOfClass); placement 0 with
  // a set of ids of 1 or more, 2 with none. A bitmap no module holds is
  // logged; the button goes on without one.
  void setBitmap(const BitmapSet& bitmaps, HINSTANCE module, int drawMode);
  // Subclasses the parent's control and gives it the bitmap; false when the
  // subclassing fails.
  bool subclassWithBitmap(UINT controlId, CWnd* parent, const BitmapSet& bitmaps, HINSTANCE module,
                          int drawMode);
  // For kinds 8 to 13. A change of a toggle or check-box kind (8, 9, 10, 13)
  // posts kMessageButtonChecked to the parent.
  void setChecked(bool checked);
  // Opens the menu (through trackPopupMenu) at a corner of the button:
  // alignment 0 left-top, 1 left-bottom, 2 right-top, 3 right-bottom; the
  // owner defaults to the parent. 0 for another alignment.
  BOOL trackDropMenu(HMENU menu, UINT flags, int alignment, CWnd* owner = nullptr);
  // Split kinds: the drop part no longer pressed.
  void releaseDropPart();

  void setTextColour(COLORREF colour);
  // The face one solid fill of the colour.
  void setBackgroundColour(COLORREF colour);
  // The colour type of the face colours (0 to 10).
  void setColourType(int type);

  int kind() const { return kind_; }
  // Kinds 0 to 7 are pressed (push, flat push, arrow, split); the others
  // toggle or mark (kinds 8 to 13).
  bool isPushKind() const { return kind_ < kFirstCheckableKind; }
  int placement() const { return placement_; }
  int focusStyle() const { return focusStyle_; }
  bool isChecked() const { return checked_; }
  bool isDropPressed() const { return dropPressed_; }
  bool hasBitmap() const { return bitmap_ != nullptr; }
  const RECT& bitmapRect() const { return bitmapRect_; }
  // Split kinds: the part of the client area whose press sets the drop state.
  RECT dropPartRect() const;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  const char* runtimeClassName() const override { return "CZelButton"; }

 private:
  void repaint();
  bool pressedLook(UINT state) const;
  bool offset(UINT state) const;
  void drawFrameAndFace(HDC dc, const RECT& rect, UINT state) const;
  void drawBitmapPart(HDC dc, const RECT& client, UINT state, RECT& captionArea);
  void drawGlyph(HDC dc, const RECT& client, UINT state, bool withCaption) const;
  void drawCaption(HDC dc, const RECT& area, UINT state, const zelutils::CowString& text) const;
  void drawDefaultFrame(HDC dc, const RECT& rect, UINT state) const;
  // The caption's colour in the state; a glyph bitmap is drawn in it too.
  COLORREF captionColour(UINT state) const;

  static constexpr int kFirstCheckableKind = 8;
  int kind_ = 2;
  int placement_ = 2;
  int focusStyle_ = 0;
  COLORREF textColour_ = 0;
  BitmapSet bitmaps_{};
  HBITMAP bitmap_ = nullptr;
  // The bitmap is a sign in one ink (isGlyphBitmap), drawn in the caption's
  // colour, so that it stands out from the face as the caption does.
  bool glyph_ = false;
  bool multiLine_ = false;
  bool checked_ = false;
  bool captionShown_ = true;
  bool arrow_ = false;
  bool split_ = false;
  bool dropPressed_ = false;
  bool frameless_ = false;
  bool flat_ = true;
  int drawMode_ = -1;
  bool customBackground_ = false;
  COLORREF backgroundColour_ = 0;
  int colourType_ = 0;
  bool wasDefault_ = false;
  int metricA_;
  int metricB_;
  int metricC_;
  RECT bitmapRect_{};
};

// out = the format filled with the arguments.
void formatNarrowString(zelutils::CowStringA& out, const char* format, va_list arguments);

}  // namespace kfUiUtils
