// The licence page over the real controller and logic: the licence from the
// payload, an empty one, the online licence through a local server with each
// outcome, and Back during a download.
#include "installer/pages/LicensePage.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model/Feature.h"
#include "installer/tests/StartPageFixture.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/msgbox/MsgBoxLayout.h"
#include "shim/screen/WalkRunner.h"
#include "shim/user/Harness.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/TextConversion.h"

namespace installer {
namespace {

using Page = LicensePage;
using testsupport::Bytes;

constexpr const char16_t* kEntry = u"ExtraData/EULA/English";

// A licence package as the build packs it: one file.
Bytes licencePackage(const std::string& text) {
  testsupport::PackageBuilder builder;
  const auto top = builder.folder(testsupport::PackageBuilder::kTopLevel, u"<TARGETDIR>");
  builder.file(top, u"License.txt", Bytes(text.begin(), text.end()));
  return builder.build();
}

class LicensePageTest : public tests::StartPageTest {
 protected:
  LicensePage* page() const { return dynamic_cast<LicensePage*>(frame()->currentPage()); }

  // The English licence with its one source; then the licence page shown
  // after the welcome page.
  void showLicence(std::int32_t priority, const std::string& location,
                   const std::string& digest = {}) {
    ASSERT_NO_FATAL_FAILURE(startController());
    auto licence = std::make_shared<core::Feature>();
    licence->setName(u"English");
    licence->setLocaleId(1033);
    if (!digest.empty()) licence->setDigest(testsupport::text(digest));
    controller().getInstallData().eulaFeature()->addSubFeature(licence);
    controller().getPackageRegistry()->addSource(*licence, priority, testsupport::text(location),
                                                 0);
    setSequence(
        {instlogic::PageKindWelcome, instlogic::PageKindLicense, instlogic::PageKindDestination});
    waitForPage(instlogic::PageKindWelcome);
    tapControl(kPageNextId);
    waitForPage(instlogic::PageKindLicense);
  }
};

TEST_F(LicensePageTest, ThePayloadLicenceShowsWithoutItsByteOrderMarkAndNeedsTheTick) {
  addPayloadEntry(kEntry, licencePackage("\xEF\xBB\xBFTerms of use\r\nNo warranty."));
  ASSERT_NO_FATAL_FAILURE(
      showLicence(instlogic::PackageSourcePayloadEntry, "ExtraData/EULA/English"));
  then([&] {
    EXPECT_EQ(text(kPageTitleId), u"License Agreement");
    EXPECT_EQ(text(Page::kText), u"Terms of use\r\nNo warranty.");
    EXPECT_EQ(text(Page::kPrompt), u"Please read the following license agreement carefully.");
    EXPECT_TRUE(enabled(Page::kAccept));
    EXPECT_FALSE(checked(Page::kAccept));
    EXPECT_FALSE(enabled(kPageNextId));
    EXPECT_FALSE(visible(Page::kPrint));
    // The page opens with the focus on the check box and nothing of the
    // licence selected.
    EXPECT_EQ(GetFocus(), control(Page::kAccept));
    DWORD from = 1;
    DWORD to = 0;
    SendMessageW(control(Page::kText), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                 reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, to);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control(Page::kText), WM_GETFONT, 0, 0)),
               sizeof font, &font);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Courier");
    EXPECT_EQ(font.lfPitchAndFamily, 49);
  });
  tapMark(Page::kAccept);
  then([&] {
    EXPECT_TRUE(checked(Page::kAccept));
    EXPECT_TRUE(enabled(kPageNextId));
    EXPECT_NE(controller().getLicense(), nullptr);
    saveSnapshot("licence_page_accepted.png");
  });
  tapMark(Page::kAccept);
  then([&] {
    EXPECT_FALSE(enabled(kPageNextId));
    EXPECT_EQ(controller().getLicense(), nullptr);
  });
  cancelWizard();
}

TEST_F(LicensePageTest, APersonAcceptsTheLicenceWithTabAndSpace) {
  addPayloadEntry(kEntry, licencePackage("Terms of use"));
  ASSERT_NO_FATAL_FAILURE(
      showLicence(instlogic::PackageSourcePayloadEntry, "ExtraData/EULA/English"));
  // A walk's keys go through the live window's key mapping, as a person's
  // keys there do: Space ticks the box the page opens on, Tab goes on over
  // Back to Next, whose Space leads to the destination page.
  shim::screen::Walk walk;
  std::string error;
  ASSERT_TRUE(shim::screen::parseWalk(
      "licence.walk", "page 135\nkey SPACE\nkey TAB\nkey TAB\nkey SPACE\npage 143\n", walk, error))
      << error;
  std::vector<std::string> lines;
  then([&] {
    shim::screen::WalkOptions options;
    options.log = [&lines](const std::string& line) { lines.push_back(line); };
    options.boxes = kfUiUtils::msgBoxLayout();
    // Time passes while the person looks.
    options.beforeStep = [] {
      shim::ui::advanceClock(50);
      return true;
    };
    ASSERT_TRUE(shim::screen::startWalk(std::move(walk), std::move(options)));
  });
  waitUntil([] { return shim::screen::walkState() != shim::screen::WalkState::Running; });
  then([&] {
    EXPECT_EQ(shim::screen::walkState(), shim::screen::WalkState::Done) << lines.back();
    EXPECT_NE(controller().getLicense(), nullptr);
  });
  cancelWizard();
  shim::screen::stopWalk();
}

TEST_F(LicensePageTest, AnEmptyLicenceLeavesNothingToAccept) {
  addPayloadEntry(kEntry, licencePackage(""));
  ASSERT_NO_FATAL_FAILURE(
      showLicence(instlogic::PackageSourcePayloadEntry, "ExtraData/EULA/English"));
  then([&] {
    EXPECT_EQ(text(Page::kText), u"");
    EXPECT_FALSE(enabled(Page::kAccept));
    EXPECT_FALSE(enabled(kPageNextId));
  });
  cancelWizard();
}

TEST_F(LicensePageTest, AnOnlineLicenceShowsHowItsDownloadEnded) {
  const Bytes package = testsupport::lzmaCompress(licencePackage("Online terms"));
  const std::string body(package.begin(), package.end());
  const std::string digest = instlogic::testing::sha1Hex(body);
  testsupport::LocalHttpServer server;
  server.serveBytes("/eula.pkg", body);
  server.serveBytes("/garbage.pkg", "not a package");
  std::string closedPort;
  {
    testsupport::LocalHttpServer gone;
    closedPort = gone.url("/eula.pkg");
  }
  struct Case {
    const char* name;
    std::string url;
    std::string digest;
    const char16_t* text;
    bool acceptEnabled;
  };
  const Case cases[] = {
      {"received", server.url("/eula.pkg"), digest, u"Online terms", true},
      {"received, does not unpack", server.url("/garbage.pkg"),
       instlogic::testing::sha1Hex("not a package"), u"Error in reading EULA", false},
      // A refused connection counts as not sent (code 2); an address no
      // request can be made of has no handle (code 1).
      {"no server", closedPort, digest, u"No EULA found on the server", false},
      {"no address", "http://", digest, u"Update server is unreachable", false},
      {"not on the server", server.url("/missing.pkg"), digest, u"No EULA found on the server",
       false},
      {"wrong digest", server.url("/eula.pkg"), std::string(40, '0'), u"Error in reading EULA",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(showLicence(instlogic::PackageSourceServer, c.url, c.digest));
    waitUntil([&] { return text(Page::kText) != u"Downloading license agreement..."; });
    then([&] {
      EXPECT_EQ(text(Page::kText), c.text);
      EXPECT_EQ(enabled(Page::kAccept), c.acceptEnabled);
      EXPECT_FALSE(enabled(kPageNextId));
      if (c.acceptEnabled) saveSnapshot("licence_page_downloaded.png");
    });
    cancelWizard();
  }
}

TEST_F(LicensePageTest, ARefusedOrCancelledDownloadSaysSoAndKeepsTheBoxDisabled) {
  testsupport::LocalHttpServer server;
  server.serveRaw("/slow.pkg", instlogic::testing::endlessBody());
  ASSERT_NO_FATAL_FAILURE(
      showLicence(instlogic::PackageSourceServer, server.url("/slow.pkg"), std::string(40, '0')));
  then([&] {
    EXPECT_EQ(text(Page::kText), u"Downloading license agreement...");
    EXPECT_FALSE(enabled(Page::kAccept));
    saveSnapshot("licence_page_downloading.png");
    // A body past the size limit is refused by the logic (code 4).
    page()->downloadDone(4);
  });
  waitUntil([&] { return text(Page::kText) == u"Error in reading EULA"; });
  then([&] { page()->downloadDone(5); });
  waitUntil([&] { return text(Page::kText) == u"Operation cancelled by user"; });
  then([&] { EXPECT_FALSE(enabled(Page::kAccept)); });
  // Back stops the download without a question.
  tapControl(kPageBackId);
  waitForPage(instlogic::PageKindWelcome);
  then([&] { EXPECT_TRUE(boxes().shown().empty()); });
  cancelWizard();
}

}  // namespace
}  // namespace installer
