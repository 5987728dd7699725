// The toolkit's message box as data for the harness's answers (the tests'
// box answers and the walk runner find and answer it through it).
#pragma once

#include "kfUiUtils/msgbox/MsgBoxDialog.h"
#include "shim/user/Answers.h"

namespace kfUiUtils {

inline shim::ui::BoxLayout msgBoxLayout() {
  shim::ui::BoxLayout layout;
  for (const TemplateIdSet::Entry& entry : {kMsgBoxTemplates.ppc, kMsgBoxTemplates.ppcWide,
                                            kMsgBoxTemplates.qvga, kMsgBoxTemplates.ic}) {
    layout.templates.push_back(static_cast<int>(entry.id));
  }
  layout.text = kMsgBoxText;
  layout.firstButton = kMsgBoxButton1;
  layout.buttonCount = kMsgBoxButtonCount;
  layout.pictures = {kMsgBoxStopPicture, kMsgBoxInformationPicture, kMsgBoxQuestionPicture,
                     kMsgBoxExclamationPicture};
  layout.checkBox = kMsgBoxCheckBox;
  layout.closeCross = IDCANCEL;
  return layout;
}

}  // namespace kfUiUtils
