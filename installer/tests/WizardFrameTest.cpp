// The wizard frame over a real controller: pages made by the factory for the
// current kind, Next and Back, kinds without a page, the end, Cancel, the
// keys of the page base, boxes handed over by other threads, the title-bar
// menu and the screen's orientation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/wizard/InstallerWizardDlg.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageSequence.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using testsupport::TestWizardPage;
using zelutils::CowString;

class WizardFrameTest : public testsupport::WizardTest {
 protected:
  std::u16string caption() const {
    CString text;
    frame()->GetWindowText(text);
    return std::u16string(text.GetString());
  }
  std::u16string nextText() const {
    CString text;
    testPage()->GetDlgItem(kPageNextId)->GetWindowText(text);
    return std::u16string(text.GetString());
  }
};

TEST_F(WizardFrameTest, WalksThePagesOfTheSequenceForwardAndBack) {
  useTestLogics();
  useTestPages();
  ASSERT_NO_FATAL_FAILURE(startController());
  setSequence({2, 4, 7, 11, 12});
  std::vector<std::u16string> captions;
  std::vector<std::u16string> nextTexts;
  const auto record = [&] {
    captions.push_back(caption());
    nextTexts.push_back(nextText());
  };
  for (std::int32_t kind : {2, 4, 7}) {
    waitForPage(kind);
    then(record);
    tapControl(kPageNextId);
  }
  waitForPage(11);
  then(record);
  tapControl(kPageBackId);
  waitForPage(7);
  then(record);
  then([this] { saveSnapshot("wizard_frame_test_page.png"); });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
  EXPECT_EQ(captions, (std::vector<std::u16string>{
                          u"Test Program Installer", u"Test Program Installer (1/4)",
                          u"Test Program Installer (2/4)", u"Test Program Installer (3/4)",
                          u"Test Program Installer (2/4)"}));
  EXPECT_EQ(nextTexts,
            (std::vector<std::u16string>{u"Next", u"Next", u"Install", u"Next", u"Install"}));
}

}  // namespace
}  // namespace installer
