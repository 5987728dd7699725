// The toolkit's single-line edit for touch screens. It frames an empty
// required field, shows a password edit's text while its eye button says so,
// pastes text without line breaks, offers Cut, Copy, Paste, Delete and
// Select All on a tap-and-hold, keeps the start of its text in view, tells
// its dialog when it gains or loses the focus (so the dialog knows which edit
// the soft keyboard serves) and keeps an input kind for the soft keyboards.
// wrapControl gives every edit of a dialog one (ownedByWindow: it deletes
// itself with its window); dialogs also embed it as a member.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kfUiUtils/controls/InputKindTarget.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/mfc/Controls.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

class CZelButton;

// The control id of a password edit's eye button.
inline constexpr int kEyeButtonId = 5084;
// Eye bitmaps by screen class (QVGA, PPC and PPC Wide, IC).
inline constexpr BitmapSet kLightEyeBitmaps{15756, 15757, 15755};
inline constexpr BitmapSet kDarkEyeBitmaps{15759, 15760, 15758};

// The window's text.
zelutils::CowString getWindowTextString(HWND window);

class CKeyboardEdit : public CEdit, public InputKindTarget {
 public:
  explicit CKeyboardEdit(bool ownedByWindow = false);
  ~CKeyboardEdit() override;

  // Stores the kind and required (a change of required repaints); the
  // format is not used.
  void setInputKind(std::int32_t kind, const InputFormat& format, bool required) override;
  std::int32_t getInputKind() const override { return inputKind_; }

  bool isRequired() const { return required_; }
  // 1 while the text is empty or only white space.
  int textState() const { return textState_; }
  // The eye button of a password edit; null for other edits.
  CZelButton* eyeButton() const { return eyeButton_.get(); }

  void PreSubclassWindow() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void PostNcDestroy() override;
  const char* runtimeClassName() const override { return "CKeyboardEdit"; }

 private:
  // textState from the text; repaints without erasing.
  void validate();
  void setTextState(const char16_t* text);
  bool showsRequiredFrame() const;
  // A password edit: the eye button made once, then placed at the right.
  void placeEyeButton();
  void toggleEye();
  void showContextMenu(POINT screen);

  bool ownedByWindow_;
  int textState_ = 1;
  std::int32_t inputKind_ = 1;
  std::unique_ptr<CZelButton> eyeButton_;
  int eyeButtonWidth_ = 0;
  bool required_ = false;
};

namespace detail {
// The password character the last eye-button tap removed.
void forgetSavedPasswordCharacter();
}  // namespace detail

}  // namespace kfUiUtils
