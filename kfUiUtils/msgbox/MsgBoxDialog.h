// The toolkit's own message box: a dialog on the dialog base that looks like
// every other toolkit dialog and behaves like the platform's message box (the
// same style word chooses buttons, icon and default button; the same button
// ids come back), with "Yes to All" and "No to All", a "Do not show this
// dialog again" check box, closing by itself after a delay and a lock that
// lets only that delay end it. Shown modally (DoModal) or modelessly under the
// message-box service's own loop (CModelessMsgBoxDialog).
#pragma once

#include <array>
#include <cstdint>

#include "kfUiUtils/dialogs/DlgBase.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

// The box's templates: PPC, PPC Wide, QVGA, IC.
inline constexpr TemplateIdSet kMsgBoxTemplates{{1, 13638}, {1, 29004}, {1, 13636}, {1, 13640}};

// Controls of the box's templates.
inline constexpr int kMsgBoxText = 20095;
inline constexpr int kMsgBoxSecondLine = 20110;
inline constexpr int kMsgBoxButton1 = 20005;  // Button1 to Button5 follow on
inline constexpr int kMsgBoxButtonCount = 5;
inline constexpr int kMsgBoxStopPicture = 20089;
inline constexpr int kMsgBoxInformationPicture = 20090;
inline constexpr int kMsgBoxQuestionPicture = 20091;
inline constexpr int kMsgBoxExclamationPicture = 20092;
inline constexpr int kMsgBoxCheckBox = 20079;

// Answers beyond the platform's button ids.
inline constexpr std::int32_t kAnswerYesToAll = 24;
inline constexpr std::int32_t kAnswerNoToAll = 25;

// The tick timer's id of the automatic close.
inline constexpr std::int32_t kMsgBoxAutoCloseTimer = 4;

class CMsgBoxDialog : public CDlgBase {
 public:
  struct Button {
    HWND window = nullptr;       // null until initialisation
    std::int32_t result = 0;     // what the box answers when it is pressed
    std::int32_t show = 0;       // SW_SHOW or SW_HIDE
    std::int32_t isDefault = 0;  // 1: the default push-button style
    zelutils::CowString label;
  };

  // The box owned by `owner` (may be null), counted, with a close cross and
  // neither back arrow nor Home.
  explicit CMsgBoxDialog(CWnd* owner);

  // Stores the text with every "&" doubled, so that it shows literally; null
  // is empty.
  void setText(const char16_t* text);
  const zelutils::CowString& text() const { return text_; }

  // Set by the caller before the box is shown.
  zelutils::CowString menuTag;
  zelutils::CowString caption;
  std::int32_t autoCloseMs = 0;  // > 0: closes itself with 1 after this delay
  std::uint32_t style = 0;       // the platform's message-box style word
  bool yesToAll = false;
  bool noToAll = false;
  // Before initialisation: show the check box; afterwards its state.
  bool checkBox = false;
  bool lockButtons = false;

  const std::array<Button, kMsgBoxButtonCount>& buttons() const { return buttons_; }
  std::int32_t closeResult() const { return closeResult_; }

  // Gives the focus back to the window that had it before.
  INT_PTR DoModal() override;
  bool OnInitDialog() override;
  void OnOK() override { endWith(IDOK); }
  void OnCancel() override { endWith(IDCANCEL); }
  int onEnterKey() override;
  // The answer of a box that nobody sees (zelutils::unseenBoxAnswer).
  void onScreenLost() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "CMsgBoxDialog"; }

 protected:
  // Ends the modal loop with the result; a modeless box keeps it in
  // closeResult and closes itself.
  void endWith(std::int32_t result);

 private:
  void beep();
  void showIconOrWiden();
  void layOutButtons();
  void fillButtons();
  void applyButtons();
  void onTick(WPARAM id);
  void onClose();
  void showSecondLine(const char16_t* text);

  zelutils::CowString text_;
  std::array<Button, kMsgBoxButtonCount> buttons_;
  std::int32_t closeResult_ = 0;
  int focusButton_ = -1;
};

// The modeless box: created, shown top-most and painted by its constructor,
// never on the window stack (so it never owns a later box). Its loop reads
// modalResult() after each message: 0 while the box is open. With autoDelete
// the object deletes itself once its window is gone.
class CModelessMsgBoxDialog : public CMsgBoxDialog {
 public:
  CModelessMsgBoxDialog(CWnd* owner, const zelutils::CowString& text,
                        const zelutils::CowString& caption, std::uint32_t style,
                        std::int32_t autoCloseMs, bool yesToAll, bool noToAll, bool autoDelete);

  // Whether the window was made.
  bool created() const { return created_; }
  void PostNcDestroy() override;
  const char* runtimeClassName() const override { return "CModelessMsgBoxDialog"; }

 private:
  bool autoDelete_;
  bool created_ = false;
};

}  // namespace kfUiUtils
