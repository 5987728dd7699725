// The prerequisites page over the real controller and logic: the check rows
// as the checks run, a damaged payload, the online rows against a local
// server, reports from another thread, the language list, a run without
// input, and the pure tables beside the page.
#include "installer/pages/PrerequisitesPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/values/LanguageNames.h"
#include "core/values/Platforms.h"
#include "installer/pages/PrerequisitesTexts.h"
#include "installer/tests/StartPageFixture.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "kfUiUtils/images/FontCoverage.h"
#include "platform/InstallerFiles.h"
#include "shim/kernel/Power.h"
#include "shim/shell/ShellExecute.h"
#include "shim/user/Harness.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TextConversion.h"
#include "testsupport/TranslationFile.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {
namespace {

using Page = PrerequisitesPage;
using instlogic::PagePrerequisitesLogic;

class PrerequisitesPageTest : public tests::StartPageTest {
 protected:
  PagePrerequisitesLogic* checks() const {
    return dynamic_cast<PagePrerequisitesLogic*>(frame()->currentPage()->logic());
  }
  // The page starts its checks on a timer once it is shown.
  void startChecks() {
    waitForPage(instlogic::PageKindPrerequisites);
    then([] { shim::ui::advanceClock(Page::kStartDelayMs); });
  }
  bool checksEnded() const {
    PagePrerequisitesLogic* logic = checks();
    return logic != nullptr && logic->isFinished();
  }
  Page* page() const { return dynamic_cast<Page*>(frame()->currentPage()); }
  // The product offers these languages (a language template over the
  // "Languages" feature) and an English licence, so that the page shows
  // its language list. After startController.
  void offerLanguages(std::initializer_list<std::uint16_t> ids) {
    core::InstallData& data = controller().getInstallData();
    auto languages = std::make_shared<core::Feature>();
    languages->setName(u"Languages");
    ASSERT_TRUE(data.featureRoot()->addSubFeature(languages));
    for (const std::uint16_t id : ids) {
      zelutils::CowString name;
      ASSERT_TRUE(core::languageDisplayName(id, name));
      auto language = std::make_shared<core::Feature>();
      language->setName(name);
      language->setLocaleId(id);
      ASSERT_TRUE(languages->addSubFeature(language));
    }
    auto languageTemplate = std::make_shared<core::LanguageTemplate>();
    languageTemplate->setFeature(u"Languages");
    languageTemplate->setPattern(u"<TARGETDIR>\\lng\\ui_%d.lng");
    languageTemplate->setMain(true);
    ASSERT_TRUE(data.addLanguageTemplate(languageTemplate));
    controller().buildLanguageTemplateList();
    auto licence = std::make_shared<core::Feature>();
    licence->setName(u"English");
    licence->setLocaleId(1033);
    ASSERT_TRUE(data.eulaFeature()->addSubFeature(licence));
  }
  // The language list's entries; the selected one is marked "*", and each
  // entry's language id follows its text.
  std::vector<std::u16string> languageEntries() const {
    std::vector<std::u16string> entries;
    HWND combo = control(Page::kLanguageCombo);
    const auto selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char16_t text[128] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      const auto id = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      entries.push_back(std::u16string(text) + u" #" +
                        testsupport::text(std::to_string(id)).c_str() +
                        (i == selected ? u"*" : u""));
    }
    return entries;
  }
  // The language id of the selected entry.
  LRESULT selectedLanguage() const {
    HWND combo = control(Page::kLanguageCombo);
    return SendMessageW(combo, CB_GETITEMDATA,
                        static_cast<WPARAM>(SendMessageW(combo, CB_GETCURSEL, 0, 0)), 0);
  }
  // The last entry, "<Other...>", chosen with the keyboard.
  void chooseOtherLanguage() {
    then([this] { SetFocus(control(Page::kLanguageCombo)); });
    pressKey(VK_END);
  }
  std::u16string caption() const {
    char16_t text[128] = {};
    GetWindowTextW(frame()->m_hWnd, text, 128);
    return text;
  }
  std::u16string firstTitleMenuEntry() const {
    char16_t text[64] = {};
    GetMenuStringW(frame()->getTitleBar().itemMenu('A'), 0, text, 64, MF_BYPOSITION);
    return text;
  }
};

TEST_F(PrerequisitesPageTest, AGoodPayloadPassesWithTheOfflineRowsHidden) {
  ASSERT_NO_FATAL_FAILURE(startController());
  startChecks();
  waitUntil([&] { return checksEnded(); });
  then([&] {
    EXPECT_EQ(text(kPageTitleId), u"Prerequisites");
    EXPECT_EQ(text(Page::kIntegrityText), u"Installer data validated");
    EXPECT_TRUE(showsBitmap(Page::kIntegrityIcon, 221));
    EXPECT_TRUE(visible(Page::kIntegrityIcon));
    EXPECT_EQ(text(Page::kPlatformText), u"Generic Windows Mobile 6 device found");
    EXPECT_TRUE(showsBitmap(Page::kPlatformIcon, 221));
    EXPECT_TRUE(visible(Page::kPlatformIcon));
    for (int id : {Page::kInternetIcon, Page::kInternetText, Page::kUpdateIcon, Page::kUpdateText,
                   Page::kRetryButton, Page::kProgressBar}) {
      EXPECT_FALSE(visible(id)) << id;
    }
    EXPECT_FALSE(visible(kPageBackId));
    EXPECT_TRUE(enabled(kPageNextId));
    EXPECT_EQ(text(kPageNextId), u"Next");
    saveSnapshot("prerequisites_page_passed.png");
    // The integrity check's progress, as its worker reports it, shows once
    // the page has handled the report.
    page()->onIntegrityProgress(7);
    EXPECT_EQ(text(Page::kIntegrityText), u"Installer data validated");
  });
  waitUntil([&] { return text(Page::kIntegrityText) == u"Checking data integrity (07%)..."; });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// Finish and Cancel alike end the wizard with 2, without a question.
TEST_F(PrerequisitesPageTest, ADamagedPayloadOffersFinishWhichEndsTheWizard) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "finish");
    const std::size_t boxesBefore = boxes().shown().size();
    ASSERT_NO_FATAL_FAILURE(startController());
    ASSERT_NO_FATAL_FAILURE(damagePayload());
    startChecks();
    waitUntil([&] {
      PagePrerequisitesLogic* logic = checks();
      return logic != nullptr && logic->getState() == PagePrerequisitesLogic::StateFailed &&
             text(kPageNextId) == u"Finish";
    });
    then([&] {
      EXPECT_EQ(text(Page::kIntegrityText), u"Installer data is corrupted");
      EXPECT_TRUE(showsBitmap(Page::kIntegrityIcon, 220));
      EXPECT_TRUE(enabled(kPageNextId));
      EXPECT_EQ(text(Page::kPlatformText), u"Checking target platform...");
      EXPECT_FALSE(enabled(Page::kPlatformText));
      if (!cancel) saveSnapshot("prerequisites_page_corrupted.png");
    });
    if (cancel) {
      tapCancel();
    } else {
      tapControl(kPageNextId);
    }
    EXPECT_EQ(runWizard(), 2);
    EXPECT_EQ(boxes().shown().size(), boxesBefore);
  }
}

// Before its checks have started the page has nothing to stop: Cancel ends
// the wizard with 2 at once.
TEST_F(PrerequisitesPageTest, CancelBeforeTheChecksStartEndsTheWizardWithoutAQuestion) {
  ASSERT_NO_FATAL_FAILURE(startController());
  waitForPage(instlogic::PageKindPrerequisites);
  then([&] { ASSERT_EQ(checks()->getState(), PagePrerequisitesLogic::StateNotStarted); });
  tapCancel();
  EXPECT_EQ(runWizard(), 2);
  EXPECT_TRUE(boxes().shown().empty());
}

// With an update address the page checks the connection and the bulletin:
// served (at once, or slowly), the update row completes with the success
// icon; with nothing listening there, the server is unreachable. Either way
// the language list opens, and Next can be taken, only once the page shows
// the checks' answer: a person who goes on has the answer.
TEST_F(PrerequisitesPageTest, OnlineChecksReportTheBulletinOrAnUnreachableServer) {
  testsupport::ScopedEnvironment noProxy("http_proxy", nullptr);
  struct Case {
    const char* what;
    bool serving;
    bool slowly;
    const char16_t* internet;
    const char16_t* update;
    UINT updateIcon;
    const char* snapshot;
  };
  const Case cases[] = {
      {"a bulletin served", true, false, u"Internet connection available",
       u"Check for updates completed", 221, "prerequisites_page_online.png"},
      {"a bulletin served slowly", true, true, u"Internet connection available",
       u"Check for updates completed", 221, nullptr},
      {"no server", false, false, u"No Internet connection", u"Update server is unreachable", 223,
       "prerequisites_page_unreachable.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagePrerequisitesLogic::resetProcessStateForTesting();
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
    std::optional<testsupport::LocalHttpServer> server(std::in_place);
    testsupport::HttpResponse bulletin;
    bulletin.body = instlogic::testing::kPlainBulletin;
    if (c.slowly) {
      bulletin.pieceSize = 40;
      bulletin.pause = std::chrono::milliseconds(100);
    }
    server->serve("/upd/bulletin.xml", bulletin);
    product().settings = {{"LiveUpdateUrl", server->url("/upd/bulletin.xml")}};
    // Nothing listens on the port of a server that has gone.
    if (!c.serving) server.reset();
    ASSERT_NO_FATAL_FAILURE(startController());
    ASSERT_NO_FATAL_FAILURE(offerLanguages({1033, 1031}));
    bool listOpenedEarly = false;
    bool nextEnabledEarly = false;
    startChecks();
    waitUntil([&] {
      if (enabled(Page::kLanguageCombo) && !checksEnded()) listOpenedEarly = true;
      if (enabled(kPageNextId) && text(Page::kUpdateText) != c.update) nextEnabledEarly = true;
      return checksEnded() && enabled(Page::kLanguageCombo) && text(Page::kUpdateText) == c.update;
    });
    then([&] {
      EXPECT_EQ(text(Page::kIntegrityText), u"Installer data validated");
      EXPECT_EQ(text(Page::kInternetText), c.internet);
      EXPECT_TRUE(visible(Page::kUpdateIcon));
      EXPECT_TRUE(showsBitmap(Page::kUpdateIcon, c.updateIcon));
      EXPECT_TRUE(visible(Page::kLanguageCombo));
      if (c.snapshot != nullptr) saveSnapshot(c.snapshot);
    });
    cancelWizard();
    EXPECT_FALSE(listOpenedEarly);
    EXPECT_FALSE(nextEnabledEarly);
  }
}

// Cancel while the update check still downloads (the data checks have
// passed) asks to exit: No lets the download go on, Yes stops it and the
// wizard ends.
TEST_F(PrerequisitesPageTest, CancelDuringTheUpdateCheckLeavesTheQuestionToTheFrame) {
  testsupport::ScopedEnvironment noProxy("http_proxy", nullptr);
  // The bulletin never ends arriving.
  testsupport::LocalHttpServer server;
  server.serveRaw("/upd/bulletin.xml", instlogic::testing::endlessBody());
  product().settings = {{"LiveUpdateUrl", server.url("/upd/bulletin.xml")}};
  ASSERT_NO_FATAL_FAILURE(startController());
  startChecks();
  waitUntil([&] { return text(Page::kInternetText) == u"Internet connection available"; });
  answerBox(u"No");
  tapCancel();
  then([&] {
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(checks()->getState(), PagePrerequisitesLogic::StatePassed);
    EXPECT_FALSE(checksEnded());
  });
  answerBox(u"Yes");
  tapCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
  const auto shown = boxes().shown();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& box : shown) {
    EXPECT_EQ(box.text, u"Are you sure you want to exit Test Program Installer?");
  }
}

// The download worker's reports only store what they bring and post: the
// controls change once the user-interface thread handles the messages.
TEST_F(PrerequisitesPageTest, ReportsFromAnotherThreadReachTheControlsThroughPostedMessages) {
  ASSERT_NO_FATAL_FAILURE(startController());
  ASSERT_NO_FATAL_FAILURE(offerLanguages({1033}));
  startChecks();
  waitUntil([&] { return checksEnded() && enabled(Page::kLanguageCombo); });
  then([&] {
    Page* shown = page();
    ASSERT_NE(shown, nullptr);
    // The rows as a restart shows them: no progress bar, the list closed.
    shown->onChecksRestarted();
    ASSERT_FALSE(visible(Page::kProgressBar));
    ASSERT_FALSE(enabled(Page::kLanguageCombo));
    std::atomic<bool> done{false};
    std::thread worker([&] {
      shown->onDownloadStarted(64);
      shown->onChecksFinished();
      done = true;
    });
    // The reports never wait for this thread, which handles nothing meanwhile.
    EXPECT_TRUE(testsupport::waitForReal([&] { return done.load(); }))
        << "a report waited for the user-interface thread";
    while (!done) {
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      std::this_thread::yield();
    }
    worker.join();
    EXPECT_FALSE(visible(Page::kProgressBar));
    EXPECT_FALSE(enabled(Page::kLanguageCombo));
    for (const UINT posted : {Page::kMessageDownloadStarted, Page::kMessageChecksFinished}) {
      MSG message{};
      EXPECT_TRUE(PeekMessageW(&message, shown->m_hWnd, posted, posted, PM_NOREMOVE)) << posted;
    }
  });
  // The modal loop handles the messages.
  waitUntil([&] { return visible(Page::kProgressBar) && enabled(Page::kLanguageCombo); });
  then([&] {
    EXPECT_EQ(SendMessageW(control(Page::kProgressBar), PBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(visible(Page::kRetryButton));
    EXPECT_TRUE(enabled(kPageNextId));
    // The worker's progress posts a percent only when it changes, and
    // never past a hundred.
    Page* shown = page();
    std::thread worker([shown] {
      shown->onDownloadStarted(200);
      for (const std::uint64_t chunk : {1, 99, 1, 500, 7}) shown->onDownloadProgress(chunk);
    });
    worker.join();
    std::vector<WPARAM> percents;
    MSG message{};
    while (PeekMessageW(&message, shown->m_hWnd, 0, 0, PM_REMOVE)) {
      if (message.message == Page::kMessageDownloadPercent) percents.push_back(message.wParam);
      DispatchMessageW(&message);
    }
    EXPECT_EQ(percents, (std::vector<WPARAM>{50, 100}));
    EXPECT_EQ(SendMessageW(control(Page::kProgressBar), PBM_GETPOS, 0, 0), 100);
  });
  cancelWizard();
}

// An installation on the desktop made by another user needs administrative
// rights: Next starts this installer again, elevated, for the target
// platform, and ends the wizard without moving on.
TEST_F(PrerequisitesPageTest, NextRelaunchesElevatedOverAnotherUsersInstallation) {
  struct RecordOnly {
    RecordOnly() { shim::setShellExecuteRecordOnly(true); }
    ~RecordOnly() { shim::setShellExecuteRecordOnly(false); }
  } recordOnly;
  ASSERT_NO_FATAL_FAILURE(startController());
  startChecks();
  waitUntil([&] { return checksEnded() && enabled(kPageNextId); });
  then([&] {
    controller().setTargetPlatform(core::PlatformWin32);
    const std::string log =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n"
        " <InstalledProgramName>Test Program</InstalledProgramName>\n"
        " <InstalledProgramVersion>1.0.0</InstalledProgramVersion>\n"
        " <Owner>someone else</Owner>\n"
        " <InstalledForAllUsers>No</InstalledForAllUsers>\n"
        " <Features><Feature Name=\"Feature/Main\" ReqSpace=\"10\"/></Features>\n</data>\n";
    const zelutils::CowString folder = instlogic::buildInstallerDataFolder(
        *platform(), false, testsupport::text(testsupport::InstallDataSpec{}.programUuid));
    ASSERT_TRUE(platform::createDirectories(*platform(), folder));
    ASSERT_TRUE(platform::writeWholeFile(*platform(),
                                         std::vector<std::uint8_t>(log.begin(), log.end()),
                                         folder + u"\\InstalledLog.xml"));
  });
  tapControl(kPageNextId);
  EXPECT_EQ(runWizard(), 2);
  EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindPrerequisites);
  std::vector<std::string> relaunches;
  std::ifstream requests(shim::deviceRequestLog());
  for (std::string line; std::getline(requests, line);) {
    if (line.rfind("ShellExecuteEx ", 0) == 0) relaunches.push_back(line);
  }
  ASSERT_EQ(relaunches.size(), 1u);
  EXPECT_EQ(relaunches[0].rfind("ShellExecuteEx verb=runas file=", 0), 0u) << relaunches[0];
  EXPECT_NE(relaunches[0].find(" parameters=reboot_as_admin Win32 "), std::string::npos)
      << relaunches[0];
  EXPECT_NE(relaunches[0].find(" show=1"), std::string::npos) << relaunches[0];
}

// The new installer launched by the download worker ends the wizard with 2
// once the page handles the report on its own thread.
TEST_F(PrerequisitesPageTest, ALaunchedNewInstallerEndsTheWizard) {
  ASSERT_NO_FATAL_FAILURE(startController());
  startChecks();
  waitUntil([&] { return checksEnded(); });
  then([&] {
    Page* shown = page();
    std::thread worker([shown] { shown->onInstallerLaunched(); });
    worker.join();
    EXPECT_EQ(page(), shown) << "handled on this thread, not from the worker";
  });
  EXPECT_EQ(runWizard(), 2);
  EXPECT_TRUE(boxes().shown().empty());
}

// A run on a saved configuration asks nothing: once the checks end the page
// moves on by itself, or, when they failed, ends the wizard with 2.
TEST_F(PrerequisitesPageTest, AConfiguredRunLeavesThePageWithoutInput) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "good");
    // Checks passed once in the process are not run again.
    PagePrerequisitesLogic::resetProcessStateForTesting();
    instlogic::InstallerOptions options;
    options.configurationMode = instlogic::ConfigurationModeUse;
    ASSERT_NO_FATAL_FAILURE(startController(options));
    if (damaged) {
      ASSERT_NO_FATAL_FAILURE(damagePayload());
    }
    startChecks();
    if (damaged) {
      EXPECT_EQ(runWizard(), 2);
      EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindPrerequisites);
      continue;
    }
    waitUntil([this] {
      return controller().getPageSequence().getCurrentKind() != instlogic::PageKindPrerequisites;
    });
    then([this] {
      EXPECT_EQ(checks(), nullptr);
      frame()->EndDialog(IDCANCEL);
    });
    EXPECT_EQ(runWizard(), IDCANCEL);
  }
  EXPECT_TRUE(boxes().shown().empty());
}

// The list names each language, with its own name where the font shows it,
// selects the current language (English when that is not offered) and ends
// with "<Other...>".
TEST_F(PrerequisitesPageTest, TheLanguageListShowsNativeNamesTheFontCovers) {
  ASSERT_NO_FATAL_FAILURE(startController());
  ASSERT_NO_FATAL_FAILURE(offerLanguages({1033, 1031, 1041}));
  controller().setLanguage(1036, u"French");
  // The font coverage the application asks the toolkit for (the fonts have
  // no Japanese).
  instlogic::setFontCoverageTest(
      [](platform::PlatformAccess& access, void* deviceContext, const zelutils::CowString& text) {
        return kfUiUtils::isTextCovered(access, static_cast<HDC>(deviceContext), text);
      });
  startChecks();
  waitUntil([&] { return checksEnded() && enabled(Page::kLanguageCombo); });
  then([&] {
    EXPECT_EQ(languageEntries(),
              (std::vector<std::u16string>{u"English (English) #1033*", u"German (Deutsch) #1031",
                                           u"Japanese #1041", u"<Other...> #0"}));
    saveSnapshot("prerequisites_page_languages.png");
  });
  cancelWizard();
}

// "<Other...>" asks for a language file: cancelled, the current language is
// selected again; a file chosen becomes the custom language, whose
// translation retitles the page, the frame's caption and its menu.
TEST_F(PrerequisitesPageTest, AnOtherLanguageFileBecomesTheCustomLanguage) {
  // The file dialog starts on the card: the device's own, not the test's folder.
  testsupport::PrivateStorageCard card(deviceFolder());
  // The program's folder holds the custom language's translation, which is
  // unloaded again afterwards.
  struct ProgramFolder {
    const zelutils::CowString previous = zelutils::AppPaths::instance().programFolder();
    ProgramFolder() { zelutils::AppPaths::instance().setProgramFolder(u"\\Prog"); }
    ~ProgramFolder() {
      zelutils::AppPaths::instance().setProgramFolder(previous);
      zelutils::unloadTranslation();
    }
  } programFolder;
  testsupport::writeTranslationFile(deviceFsRoot() / "Prog" / "KORVAN_Installer-custm.lng",
                                    u"[Minimize][Verkleinern][Prerequisites][Voraussetzungen]"
                                    u"[{1} Installer][{1} Einrichtung]");
  ASSERT_NO_FATAL_FAILURE(startController());
  ASSERT_NO_FATAL_FAILURE(offerLanguages({1033, 1031}));
  startChecks();
  waitUntil([&] { return checksEnded() && enabled(Page::kLanguageCombo); });
  then([&] {
    EXPECT_EQ(selectedLanguage(), 1033);
    EXPECT_EQ(caption(), u"Test Program Installer");
    EXPECT_EQ(firstTitleMenuEntry(), u"Minimize");
  });
  chooseOtherLanguage();
  answerFileDialog(nullptr);
  then([&] {
    EXPECT_EQ(selectedLanguage(), 1033);
    EXPECT_EQ(controller().getLanguageId(), 1033);
  });
  chooseOtherLanguage();
  const std::string cancelPair = testsupport::translationBytes(u"[Cancel][Abbruch]");
  answerFileDialog(u"Mine.lng", [this, &cancelPair](kfUiUtils::COpenFileDlgBase& dialog) {
    ASSERT_TRUE(platform::writeWholeFile(*platform(),
                                         testsupport::Bytes(cancelPair.begin(), cancelPair.end()),
                                         dialog.currentFolder() + u"Mine.lng"));
  });
  then([&] {
    EXPECT_EQ(controller().getLanguageId(), 972);
    EXPECT_EQ(selectedLanguage(), 972);
    EXPECT_EQ(text(kPageTitleId), u"Voraussetzungen");
    EXPECT_EQ(caption(), u"Test Program Einrichtung");
    EXPECT_EQ(firstTitleMenuEntry(), u"Verkleinern");
    saveSnapshot("prerequisites_page_custom_language.png");
  });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// A product that offers no language (a licence, no language template) still
// shows the language the run uses, so the box is never empty and a cancelled
// "<Other...>" goes back to it; a language file chosen there cannot be used
// and the user is told so.
TEST_F(PrerequisitesPageTest, AProductWithoutLanguagesShowsTheRunsOneAndRefusesALanguageFile) {
  testsupport::PrivateStorageCard card(deviceFolder());
  ASSERT_NO_FATAL_FAILURE(startController());
  auto licence = std::make_shared<core::Feature>();
  licence->setName(u"English");
  licence->setLocaleId(1033);
  ASSERT_TRUE(controller().getInstallData().eulaFeature()->addSubFeature(licence));
  bool pictured = false;
  boxes().beforeAnswer([&](HWND) {
    if (!pictured) saveSnapshot("prerequisites_page_language_refused.png");
    pictured = true;
  });
  startChecks();
  waitUntil([&] { return checksEnded() && enabled(Page::kLanguageCombo); });
  then([&] {
    EXPECT_EQ(languageEntries(),
              (std::vector<std::u16string>{u"English (English) #1033*", u"<Other...> #0"}));
    // The label shows on one line, whole.
    HWND label = control(Page::kLanguageLabel);
    HDC dc = GetDC(label);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"Select Language", 15, &extent);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    RECT place{};
    GetClientRect(label, &place);
    EXPECT_EQ(text(Page::kLanguageLabel), u"Select Language");
    EXPECT_LE(extent.cx, place.right);
    saveSnapshot("prerequisites_page_no_languages.png");
  });
  chooseOtherLanguage();
  answerFileDialog(nullptr);
  then([&] { EXPECT_EQ(selectedLanguage(), 1033); });
  chooseOtherLanguage();
  const std::string cancelPair = testsupport::translationBytes(u"[Cancel][Abbruch]");
  answerFileDialog(u"Mine.lng", [this, &cancelPair](kfUiUtils::COpenFileDlgBase& dialog) {
    ASSERT_TRUE(platform::writeWholeFile(*platform(),
                                         testsupport::Bytes(cancelPair.begin(), cancelPair.end()),
                                         dialog.currentFolder() + u"Mine.lng"));
  });
  answerBox(u"Close");
  then([&] {
    EXPECT_EQ(selectedLanguage(), 1033);
    EXPECT_NE(controller().getLanguageId(), 972);
    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_EQ(boxes().shown()[0].text,
              u"The language file Mine.lng cannot be used: this product has no translations to "
              u"choose from.");
  });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// A file that is no translation, chosen through "<Other...>", is refused with
// one box whether the product offers languages or not; nothing of it is
// taken, and the run's language stays selected.
TEST_F(PrerequisitesPageTest, ALanguageFileThatIsNoTranslationIsRefusedOnEveryProduct) {
  testsupport::PrivateStorageCard card(deviceFolder());
  const std::string translation = testsupport::translationBytes(u"[Cancel][Abbruch]");
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"empty", ""},
      {"odd length", translation.substr(0, translation.size() - 1)},
      {"a lone surrogate", testsupport::translationBytes(u"[Cancel][Ab\xD800"
                                                         u"bruch]")},
      // 20 bytes, whole code units, but no bracket among them.
      {"UTF-8 text",
       "[Cancel][Abbr\xC3\xBC"
       "ch]\r\n"},
  };
  for (const bool languagesOffered : {false, true}) {
    for (const auto& file : files) {
      SCOPED_TRACE(testing::Message() << file.what << (languagesOffered ? ", languages" : ""));
      ASSERT_NO_FATAL_FAILURE(startController());
      if (languagesOffered) {
        ASSERT_NO_FATAL_FAILURE(offerLanguages({1033, 1031}));
      } else {
        auto licence = std::make_shared<core::Feature>();
        licence->setName(u"English");
        licence->setLocaleId(1033);
        ASSERT_TRUE(controller().getInstallData().eulaFeature()->addSubFeature(licence));
      }
      const std::size_t boxesBefore = boxes().shown().size();
      bool pictured = false;
      boxes().beforeAnswer([&](HWND) {
        if (!pictured && languagesOffered && std::string(file.what) == "empty") {
          saveSnapshot("prerequisites_page_no_translation.png");
        }
        pictured = true;
      });
      startChecks();
      waitUntil([&] { return checksEnded() && enabled(Page::kLanguageCombo); });
      chooseOtherLanguage();
      answerFileDialog(u"Mine.lng", [&](kfUiUtils::COpenFileDlgBase& dialog) {
        ASSERT_TRUE(platform::writeWholeFile(
            *platform(), testsupport::Bytes(file.bytes.begin(), file.bytes.end()),
            dialog.currentFolder() + u"Mine.lng"));
      });
      answerBox(u"Close");
      then([&] {
        ASSERT_EQ(boxes().shown().size(), boxesBefore + 1);
        EXPECT_EQ(boxes().shown().back().text,
                  u"The language file Mine.lng cannot be used: it holds no translation.");
        EXPECT_EQ(selectedLanguage(), 1033);
        EXPECT_NE(controller().getLanguageId(), 972);
        const auto languages = controller().getInstallData().languageTemplateFeature();
        EXPECT_TRUE(languages == nullptr || languages->subFeatureByLocale(972) == nullptr);
      });
      cancelWizard();
    }
  }
}

// ---- The tables beside the page --------------------------------------------------------------

TEST(PrerequisitesTextsTest, UpdateRowFollowsTheCheckResultAndTheBulletin) {
  struct Case {
    std::int32_t code;
    std::int32_t bulletinStatus;
    bool awaitedInstallerMissing;
    bool updateRequired;
    std::int32_t status;
    RowIcon icon;
  };
  const Case cases[] = {
      {0, 0, false, false, 5, RowIcon::Success},  // completed
      {0, 1, false, false, 6, RowIcon::Warning},  // partial
      {0, 2, false, true, 7, RowIcon::Warning},   // rejected
      {0, 0, true, false, 2, RowIcon::Warning},   // waited for an installer, none offered
      {0, 0, true, true, 2, RowIcon::Failure},
      {1, 0, false, false, 1, RowIcon::Warning},  // unreachable
      {1, 0, false, true, 1, RowIcon::Failure},
      {3, 0, false, false, 3, RowIcon::Warning},  // corrupted
      {5, 0, false, true, 4, RowIcon::Failure},   // cancelled
      {4, 0, false, false, 0, RowIcon::Warning},  // other codes leave the status
  };
  const char16_t* const texts[] = {u"Scanning for updates...",     u"Update server is unreachable",
                                   u"Update bulletin not found",   u"Update bulletin is corrupted",
                                   u"Operation cancelled by user", u"Check for updates completed",
                                   u"Partial update bulletin",     u"Update bulletin rejected"};
  for (std::int32_t status = 0; status < 8; ++status) {
    EXPECT_EQ(std::u16string(updateText(status).c_str()), texts[status]) << status;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " bulletin " << c.bulletinStatus);
    const UpdateRow row =
        updateRowFor(c.code, 0, c.bulletinStatus, c.awaitedInstallerMissing, c.updateRequired);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.icon, c.icon);
  }
  EXPECT_EQ(updateRowFor(9, 5, 0, false, true).status, 5);
  EXPECT_EQ(updateRowFor(9, 5, 0, false, true).icon, RowIcon::Success);
}

TEST(PrerequisitesTextsTest, PlatformTextByCodeThenByDeviceKind) {
  struct Case {
    std::int32_t code;
    const char16_t* reported;
    std::int32_t kind;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"", 0, u"Checking target platform..."},
      {2, u"", 0, u"Some required components are missing"},
      {2, u"Needs the runtime", 0, u"Needs the runtime"},
      {3, u"", 0, u"Device access error. Controller factory reset may help"},
      {8, u"", 0, u"The application may be installed only on 32bit OS"},
      {9, u"", 0, u"The application may be installed only on 64bit OS"},
      {10, u"", 0, u"Your Windows OS version is unsupported"},
      {10, u"Windows CE 6.0", 0, u"Windows CE 6.0 or later is required"},
      {1, u"", 3, u"Altrune RX-1 device found"},
      {1, u"", 16, u"Altrune/Dovrel total station found"},
      {1, u"", 22, u"Found a compatible Windows OS version"},
      {1, u"", 21, u"Running on a valid device"},
      {1, u"", 99, u"Running on a valid device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind);
    EXPECT_EQ(std::u16string(platformText(c.code, c.reported, c.kind).c_str()), c.text);
  }
  EXPECT_EQ(platformIcon(1, 2), RowIcon::Success);
  EXPECT_EQ(platformIcon(1, 1), RowIcon::Failure);
  EXPECT_EQ(platformIcon(2, 5), RowIcon::Failure);
}

TEST(PrerequisitesTextsTest, DownloadPercentNeverPassesAHundredNorMovesWithoutATotal) {
  EXPECT_EQ(downloadPercent(0, 0), -1);
  EXPECT_EQ(downloadPercent(50, 0), -1);
  EXPECT_EQ(downloadPercent(0, 200), 0);
  EXPECT_EQ(downloadPercent(199, 200), 99);
  EXPECT_EQ(downloadPercent(200, 200), 100);
  EXPECT_EQ(downloadPercent(5000, 200), 100);
  EXPECT_EQ(downloadPercent(UINT64_MAX - 1, UINT64_MAX), 99);
}

}  // namespace
}  // namespace installer
