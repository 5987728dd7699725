/*
 * Reads window and list box contents into strings and supplies ready-made sample data for the
 * dialog tests. The readers send plain window messages and calls, so they see what the control
 * holds at that moment. The sample programs are one shared constant list, while the survey page is
 * built anew on each call, so a test may change its page without touching another's.
 */
#include "installer/tests/SmallDialogFixture.h"

#include "core/model/CustomPageLayout.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::tests {

std::u16string textOf(HWND dialog, int id) {
  HWND control = id != 0 ? GetDlgItem(dialog, id) : dialog;
  // The extra character is room for the terminating null that GetWindowTextW writes. Its return
  // value leaves the null out, so the resize below drops it: "app" gets a buffer of 4 and ends
  // with length 3.
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::vector<std::u16string> listLines(HWND list) {
  std::vector<std::u16string> lines;
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int index = 0; index < count; ++index) {
    // LB_GETTEXTLEN does not count the terminating null, but LB_GETTEXT writes it.
    std::u16string line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, index, 0)) + 1,
                        u'\0');
    line.resize(static_cast<std::size_t>(
        SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()))));
    lines.push_back(line);
  }
  return lines;
}

const std::vector<platform::ProcessRecord>& twoPrograms() {
  // Static, so the returned reference stays valid after the call.
  static const std::vector<platform::ProcessRecord> programs = {
      {.processId = 12, .imageName = u"app.exe", .description = u"app"},
      {.processId = 40, .imageName = u"viewer.exe", .description = u"viewer"},
  };
  return programs;
}

std::shared_ptr<core::CustomPage> surveyPage() {
  auto root = std::make_shared<core::LinearLayout>();
  root->setId(u"root");
  auto label = std::make_shared<core::TextView>();
  label->setId(u"a");
  label->setText(u"Where should the survey data go?");
  auto path = std::make_shared<core::EditBox>();
  path->setId(u"path");
  path->setText(u"Data folder");
  path->setVariable(u"TARGETX");
  path->setIsAPath(true);
  auto temp = std::make_shared<core::EditBox>();
  temp->setId(u"temp");
  temp->setText(u"Session name");
  temp->setVariable(u"SESSION");
  temp->setIsAPath(true);
  root->addChild(label);
  root->addChild(path);
  root->addChild(temp);
  auto page = std::make_shared<core::CustomPage>();
  page->setName(u"Survey");
  page->setTitle(u"Survey data");
  page->setLayout(root);
  return page;
}

}  // namespace installer::tests
