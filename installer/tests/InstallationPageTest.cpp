#include "installer/pages/InstallationPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageInstallationLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "shim/commctrl/StandardControls.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using testsupport::utf8;

// What the installation page showed after one of its own messages.
struct Seen {
  UINT message;
  int overallBar;
  bool itemBarShown;
  std::string caption;
};

// The installation page, recording what it shows into `seen`.
class RecordingInstallationPage : public InstallationPage {
 public:
  RecordingInstallationPage(instlogic::PageInstallationLogic* logic, InstallerWizardDlg& frame,
                            std::vector<Seen>& sink)
      : InstallationPage(logic, frame), seen(sink) {}

  std::vector<Seen>& seen;
  std::function<void()> onFirstProgress;

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    const bool handled = InstallationPage::onMessage(message, wParam, lParam, result);
    if (message >= WM_USER + 1000 && message <= WM_USER + 1045 && m_hWnd != nullptr) {
      CString caption;
      GetDlgItem(1050)->GetWindowText(caption);
      seen.push_back({message,
                      static_cast<int>(::SendDlgItemMessageW(m_hWnd, 1051, PBM_GETPOS, 0, 0)),
                      ::IsWindowVisible(::GetDlgItem(m_hWnd, 1052)) != FALSE,
                      utf8(zelutils::CowString(caption.GetString()))});
      if (onFirstProgress && seen.back().overallBar > 0) {
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        auto first = std::move(onFirstProgress);
        onFirstProgress = nullptr;
        first();
      }
    }
    return handled;
  }
};

class InstallationPageTest : public testsupport::WizardTest {
 protected:
  // Destination and feature selection pass by themselves (their automatic
  // steps choose the first storage and the default features); kind 11 is a
  // recording installation page, kind 12 a test page.
  void usePages() {
    setWizardPageFactoryForTesting(
        [this](std::int32_t kind, instlogic::PageLogic* logic,
               InstallerWizardDlg& frame) -> std::unique_ptr<WizardPage> {
          if (kind == instlogic::PageKindInstallation) {
            auto page = std::make_unique<RecordingInstallationPage>(
                dynamic_cast<instlogic::PageInstallationLogic*>(logic), frame, seen);
            page->onFirstProgress = [this] { saveSnapshot("installation-page.png"); };
            ++installationPages;
            return page;
          }
          if (kind == instlogic::PageKindEndInstall) {
            ++endPages;
            return std::make_unique<testsupport::TestWizardPage>(kind, logic, frame);
          }
          return nullptr;
        });
  }
  void startInstall(const instlogic::InstallerOptions& options = {}) {
    usePayload(testsupport::runPayload({{"Main",
                                         {{u"readme.txt", testsupport::Bytes(3000, 'r')},
                                          {u"bin\\tool.dat", testsupport::Bytes(70000, 't')}}}},
                                       core::PlatformWm6));
    ASSERT_NO_FATAL_FAILURE(startController(options));
    // The overall total is what the features need.
    controller().getFeatureRoot()->subFeature(0)->setReqSpace(73000);
    usePages();
    setSequence({instlogic::PageKindDestination, instlogic::PageKindFeatureSelection,
                 instlogic::PageKindInstallation, instlogic::PageKindEndInstall});
  }
  std::vector<Seen> seen;
  int installationPages = 0;
  int endPages = 0;
};

TEST_F(InstallationPageTest, ASmallInstallationRunsThroughThePageToTheEndPageOnce) {
  ASSERT_NO_FATAL_FAILURE(startInstall());
  waitForPage(instlogic::PageKindEndInstall);
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), IDOK);
  EXPECT_EQ(installationPages, 1);
  EXPECT_EQ(endPages, 1);
  EXPECT_EQ(controller().getInstallState(), instlogic::InstallStateChanged);
  ASSERT_FALSE(seen.empty());
  int highest = 0;
  for (const Seen& step : seen) {
    highest = std::max(highest, step.overallBar);
    // No package downloads: the overall group alone, in the middle.
    EXPECT_FALSE(step.itemBarShown);
  }
  EXPECT_EQ(seen.back().caption, "Installing...");
  EXPECT_EQ(highest, 100);
}

}  // namespace
}  // namespace installer
