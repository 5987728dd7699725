// The online half of the prerequisites logic against a local HTTP server on
// the test's device: the bulletin fetched, verified and applied; a newer
// installer offered, downloaded into "ki_empty_inst", verified and started;
// newer translation files queued and fetched; the Stop button.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model/InstallData.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/web/DownloadBatch.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"
#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Threads.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PythonHttpServer.h"
#include "testsupport/RealTimeWait.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/TextConversion.h"
#include "zelutils/formats/Digests.h"

namespace instlogic {
namespace {

using testing::sha1Hex;
using testsupport::utf8;
using zelutils::CowString;

// An offer's url is relative to the bulletin's own address: "inst/KorvanSetup.exe" in a bulletin
// at /upd/bulletin.lzma leads to kInstallerTarget. The two paths and the default url of
// EmptyInstallerSpec therefore have to change together.
constexpr const char* kBulletinTarget = "/upd/bulletin.lzma";
constexpr const char* kInstallerTarget = "/upd/inst/KorvanSetup.exe";
// One above the running engine is the smallest revision that counts as newer; an offer with the
// engine's own revision is ignored, as the case "revision not newer" shows.
const std::int32_t kNewRevision = core::engineRevision() + 1;

// The bytes followed by their SHA-1, as the packed bulletin carries it.
std::string withTrailer(std::string body) {
  // The digest is appended as 20 raw bytes, not as 40 hex digits, so the result is always 20 bytes
  // longer than the body. An empty body gives a text that is nothing but a trailer.
  zelutils::Sha1 sha1;
  sha1.update(body.size(), body.data());
  std::uint8_t digest[20];
  sha1.final(20, digest);
  body.append(reinterpret_cast<const char*>(digest), 20);
  return body;
}

// A packed bulletin: the LZMA stream and its trailer.
std::string packBulletin(const std::string& xml) {
  const testsupport::Bytes stream =
      testsupport::lzmaCompress(testsupport::Bytes(xml.begin(), xml.end()));
  return withTrailer(std::string(stream.begin(), stream.end()));
}

testsupport::Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Waits for the started stand-in to write its record: a real process.
std::string waitForRecord(const std::filesystem::path& record) {
  // The existence of the record is enough to wait for, because the script renames it into place
  // only after the last argument is written. The wait is on real time since another process does
  // the writing.
  testsupport::waitForReal([&] { return std::filesystem::exists(record); });
  std::ifstream in(record);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bulletin's offer of a newer installer, written with designated
// initialisers naming what differs from the default offer:
// {.mask = 0x08}, {.digest = "..."}.
struct EmptyInstallerSpec {
  // A default offer is one that a full installer with nothing installed accepts: a newer revision,
  // mask 0x01, and the digest and size of the bytes really served. Because an empty digest or size
  // means "fill in the real one", a case cannot use the empty text to produce an empty attribute.
  std::int32_t revision = kNewRevision;
  std::int32_t mask = 0x01;
  std::string digest = {};  // of the served installer when empty
  std::string size = {};    // of the served installer when empty
  std::string url = "inst/KorvanSetup.exe";
};

// The stand-in for a newer installer: records its arguments on the device
// (outside its own folder) and exits. The record appears whole (written
// aside, then renamed), so a reader never sees it half written.
std::string installerScript(const std::filesystem::path& record) {
  // Each argument goes on a line of its own, and the quoted "$@" keeps an argument with spaces
  // whole. The path stands in single quotes in the script, so it must not contain one itself.
  const std::string path = record.string();
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + path +
         ".part' && mv '" + path + ".part' '" + path + "'\n";
}

// The extra text lands directly under the root element, after the Version block, so it has to be
// complete elements. The tests see 5.1 accepted and 5.2 refused. Feature/Online is the marker they
// look up in the install data to tell whether a bulletin was applied.
std::string bulletinXml(const std::string& version, const std::string& extra) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<Bulletin>
 <Installer InstallerVersion=")" +
         version + R"("/>
 <Version Ver="2.0">
  <Feature Name="Feature/Online" Prompt="Online" Version="2.0" Digest="AA" compressed-size="10"/>
 </Version>
)" + extra +
         "</Bulletin>\n";
}

// Records the reports; the test thread waits for them.
class UpdateObserver : public PrerequisitesObserver {
 public:
  void onChecksRestarted() override { add("restarted"); }
  void onChecksFinished() override { add("finished"); }
  void onIntegrityDone(bool) override {}
  void onIntegrityProgress(std::uint64_t) override {}
  void onDeviceCheckStarted() override {}
  void onDeviceCheckDone(std::int32_t, const CowString&, std::int32_t) override {}
  void onInternetCheckStarted() override {}
  void onInternetCheckDone(bool) override {}
  void onDownloadStarted(std::uint64_t) override {}
  // Progress is counted apart from the events. The number of chunks differs from run to run, and a
  // progress entry in the event text would make the exact comparisons impossible.
  void onDownloadProgress(std::uint64_t) override {
    std::lock_guard lock(mutex_);
    ++progress_;
    changed_.notify_all();
  }
  void onUpdateCheckDone(std::int32_t code) override { add("done(" + std::to_string(code) + ")"); }
  void onDownloadsRequested(std::int32_t kind) override {
    add("requested(" + std::to_string(kind) + ")");
  }
  void onInstallerLaunched() override { add("launched"); }

  // The whole history is searched, so an event reported before the call ends the wait at once and
  // cannot be missed. The entry must match in full, as in "requested(0)". There is no time limit:
  // an event that never comes leaves the test hanging.
  void waitFor(const std::string& event) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return std::count(events_.begin(), events_.end(), event) > 0; });
  }
  void waitForProgress() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return progress_ > 0; });
  }
  // Joins the history in order, each entry closed by a semicolon, for example
  // "requested(0);launched;". Comparing this whole text also catches an event that is reported
  // twice or in the wrong order.
  std::string events() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& event : events_) text += event + ";";
    return text;
  }
  // Needed between two downloads of one test: the bulletin may already have counted progress, and
  // waitForProgress would then return before the second download has delivered a byte.
  void resetProgress() {
    std::lock_guard lock(mutex_);
    progress_ = 0;
  }

 private:
  // Every recorded event passes through here, so the change and its notification happen under the
  // lock that the waiting thread tests its condition with.
  void add(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Guards both events_ and progress_, which the logic may change while the test thread reads
  // them.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  int progress_ = 0;
};

// Answers no unless a test sets updateAnswer, and counts the questions so that a test can also
// prove that none was asked.
class ScriptedQuestions : public testsupport::RecordingUserQuestions {
 public:
  bool askUpdateInstaller() override {
    ++updateQuestions;
    return updateAnswer;
  }
  bool updateAnswer = false;
  int updateQuestions = 0;
};

// Each test serves its files first, then calls prepare for a controller and a logic that point at
// them, and drives the logic while the observer collects what it reports. A test may call prepare
// again for the next case; the server and the device folder stay, so files left by one round are
// seen by the next.
class UpdateCheckTest : public testsupport::ControllerTest {
 protected:
  UpdateCheckTest() {
    // The logic keeps state for the whole process, such as the newer-installer check that runs
    // only once. Without both resets a test would depend on the tests that ran before it.
    PagePrerequisitesLogic::resetProcessStateForTesting();
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
    // The script contains the path of its record, so its length and digest vary with the device
    // folder. Tests take both from installer_ instead of writing them down as constants.
    installer_ = installerScript(startRecord());
    server_.serveBytes(kInstallerTarget, installer_);
  }
  ~UpdateCheckTest() override {
    // The logic goes first, while the controller, the observer and the server it works with still
    // exist; only then is the process-wide state cleared, so nothing the logic does on its way out
    // can set it again.
    logic_.reset();
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
  }

  // A fresh controller for a full PC installer (the Win32 empty installer
  // suits it) whose LiveUpdateUrl is the target on the server, and a logic.
  void prepare(const std::string& target = kBulletinTarget, InstallerOptions options = {},
               std::vector<std::pair<std::string, std::string>> settings = {},
               std::int32_t installerType = core::InstallerKindFull) {
    // The assertions sit in prepareAt, and a failed ASSERT leaves only the function it stands in.
    // Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that the test stops too, instead of
    // going on with a null logic_.
    prepareAt(server_.url(target), options, std::move(settings), installerType);
  }
  void prepareAt(const std::string& liveUpdateUrl, InstallerOptions options = {},
                 std::vector<std::pair<std::string, std::string>> settings = {},
                 std::int32_t installerType = core::InstallerKindFull) {
    // The old logic was built on the old controller and its download manager and reports to the
    // old observer through a plain pointer. It has to be gone before any of them is replaced
    // below.
    logic_.reset();
    makeController(options);
    testsupport::InstallDataSpec spec;
    spec.settings = std::move(settings);
    spec.settings.push_back({"LiveUpdateUrl", liveUpdateUrl});
    ASSERT_TRUE(loadInstallData(spec));
    ASSERT_TRUE(loadInstallerInfo(testsupport::installerInfoBytes(
        installerType, core::InstallerPlatformPC, core::PlatformWin32)));
    // The started installer receives this path as an argument, and expectedStartLine repeats it as
    // the third line of the record; the two must agree.
    controller().setProgramPathForTesting(u"\\Prog\\KorvanSetup.exe");
    questions_ = std::make_shared<ScriptedQuestions>();
    controller().setMessageSink(questions_);
    observer_ = std::make_unique<UpdateObserver>();
    logic_ =
        std::make_unique<PagePrerequisitesLogic>(controller(), controller().getDownloadManager());
    // The logic gets a plain pointer and does not own the observer. observer_ is declared before
    // logic_, so it is also destroyed after it.
    logic_->setObserver(observer_.get());
  }

  // The mask is written in decimal, so {.mask = 0x81} becomes updateMask="129". The fixed
  // timestamp is the value that the announcement must give back as its time in seconds.
  std::string emptyInstaller(const EmptyInstallerSpec& spec) const {
    return " <EmptyInstaller revision=\"" + std::to_string(spec.revision) +
           "\" platform=\"Win32\" size=\"" +
           (spec.size.empty() ? std::to_string(installer_.size()) : spec.size) + "\" digest=\"" +
           (spec.digest.empty() ? sha1Hex(installer_) : spec.digest) +
           "\" timestamp=\"1700000000\" url=\"" + spec.url + "\" updateMask=\"" +
           std::to_string(spec.mask) + "\"/>\n";
  }

  // Runs the bulletin download to the end of the checks or to a request.
  std::string runCheck(const std::string& waitFor = "finished") {
    // The events are read right after the awaited one is seen, while the logic may still be
    // working. The result is only dependable when the awaited event is the last one before the
    // logic pauses or ends, as "finished", "requested(...)" and "launched" are in these tests.
    logic_->startBulletinDownload();
    observer_->waitFor(waitFor);
    return observer_->events();
  }

  CowString emptyInstallerFolder() {
    CowString temp;
    EXPECT_TRUE(platform()->getTempPath(temp));
    return platform::joinPath(temp, PagePrerequisitesLogic::kEmptyInstallerFolder);
  }
  // A folder that cannot be searched gives an empty list, so "no such folder" and "no files" look
  // the same to the tests. The finder already stands on the first entry when findFiles succeeds,
  // hence the name is read before next is called.
  std::vector<std::string> filesIn(const CowString& folder) {
    std::vector<std::string> names;
    std::unique_ptr<platform::FileFinder> finder;
    if (!platform()->findFiles(folder, finder)) return names;
    do {
      CowString name;
      finder->name(name);
      names.push_back(utf8(name));
    } while (finder->next());
    return names;
  }
  std::filesystem::path startRecord() const { return deviceFolder() / "fs" / "started.txt"; }
  // The first three lines of the record: the word empty_installer, the id of this process and the
  // program path. The id is formatted with %p, so it is turned into a pointer-sized value first;
  // it is a process id and not an open handle. Further options, where a test expects them, follow
  // as lines of their own.
  std::string expectedStartLine() {
    const HANDLE self =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentProcessId()));
    return "empty_installer\n" + utf8(zelutils::formatString(u"%p", self)) +
           "\n\\Prog\\KorvanSetup.exe\n";
  }

  testsupport::LocalHttpServer server_;
  std::string installer_;
  std::shared_ptr<ScriptedQuestions> questions_;
  std::unique_ptr<UpdateObserver> observer_;
  std::unique_ptr<PagePrerequisitesLogic> logic_;
};

TEST_F(UpdateCheckTest, VerifyBulletinChecksTheTrailerAndBoundsTheUnpacking) {
  const std::string xml = bulletinXml("5.1", "");
  const std::string packed = packBulletin(xml);
  std::string flipped = packed;
  // One changed bit is enough: whether the middle byte belongs to the stream or to the trailer,
  // the computed and the carried SHA-1 no longer agree.
  flipped[flipped.size() / 2] ^= 0x01;
  // A header announcing 4 GiB, with a trailer recomputed over it.
  std::string huge = packed.substr(0, packed.size() - 20);
  // The header of an LZMA stream is one properties byte and four bytes of dictionary size, then
  // the unpacked size in eight bytes, lowest first. Index 5 + 4 is the fifth size byte, with a
  // weight of 2^32, which is 4 GiB. As the trailer is computed anew, the digest matches and only
  // the bound on the size can refuse the data.
  huge[5 + 4] = 1;
  huge = withTrailer(huge);
  // Twenty bytes whose trailer is correct for the nothing in front of it. A matching digest alone
  // must not let an empty bulletin through.
  const std::string emptyDigest = withTrailer("");
  const struct Case {
    const char* name;
    const char* url;
    std::string body;
    bool ok;
  } cases[] = {
      {"plain xml", "http://h/b.xml", "<Bulletin/>", true},
      {"packed", "http://h/b.lzma", packed, true},
      {"one byte flipped", "http://h/b.lzma", flipped, false},
      {"19 bytes", "http://h/b.lzma", packed.substr(0, 19), false},
      {"the SHA-1 of nothing", "http://h/b.lzma", emptyDigest, false},
      {"4 GiB announced", "http://h/b.lzma", huge, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // verifyBulletin works on the buffer in place: after a yes it holds the unpacked XML for the
    // .lzma address and the unchanged bytes for the .xml one. After a no the content is left
    // unchecked.
    std::vector<std::uint8_t> data(c.body.begin(), c.body.end());
    EXPECT_EQ(PagePrerequisitesLogic::verifyBulletin(testsupport::text(c.url), data), c.ok);
    if (c.ok) {
      const std::string expected = std::string(c.name) == "packed" ? xml : c.body;
      EXPECT_EQ(std::string(data.begin(), data.end()), expected);
    }
  }
}

TEST_F(UpdateCheckTest, TheBulletinEndsTheCheckOnceWithItsResult) {
  server_.serveBytes("/upd/good.lzma", packBulletin(bulletinXml("5.1", "")));
  server_.serveBytes("/upd/v52.lzma", packBulletin(bulletinXml("5.2", "")));
  server_.serveBytes("/upd/plain.xml", bulletinXml("5.1", ""));
  std::string damaged = packBulletin(bulletinXml("5.1", ""));
  // The changed byte lies inside the packed stream, so the bulletin arrives complete and fails at
  // its trailer.
  damaged[20] ^= 0x40;
  server_.serveBytes("/upd/damaged.lzma", damaged);
  server_.serveBytes("/upd/large.lzma",
                     std::string(PagePrerequisitesLogic::kMaxBulletinSize + 1, 'x'));
  // The code in done(...) separates the outcomes: 0 for a bulletin that was applied, 3 for one
  // that arrived but was refused (wrong version, bad trailer, one byte over the size limit), 2 for
  // one the server does not have. In each case the checks still finish, once.
  const struct Case {
    const char* target;
    const char* events;
    bool applied;
  } cases[] = {
      {"/upd/good.lzma", "done(0);finished;", true},
      {"/upd/plain.xml", "done(0);finished;", true},
      {"/upd/v52.lzma", "done(3);finished;", false},
      {"/upd/damaged.lzma", "done(3);finished;", false},
      {"/upd/large.lzma", "done(3);finished;", false},
      {"/upd/missing.lzma", "done(2);finished;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_NO_FATAL_FAILURE(prepare(c.target));
    EXPECT_EQ(runCheck(), c.events);
    EXPECT_TRUE(logic_->isFinished());
    // A failed check counts as stopped just like one the user ended. The empty last bulletin and
    // the absent feature show that refused data leaves no trace in the controller.
    EXPECT_EQ(logic_->isUpdateCheckStopped(), !c.applied);
    EXPECT_EQ(controller().getLastBulletin().empty(), !c.applied);
    EXPECT_EQ(controller().getInstallData().findElement(u"Feature/Online") != nullptr, c.applied);
  }
}

TEST_F(UpdateCheckTest, StopCancelsTheRunningBulletinAndEndsTheChecksOnce) {
  server_.serveRaw("/upd/endless.lzma", testing::endlessBody());
  ASSERT_NO_FATAL_FAILURE(prepare("/upd/endless.lzma"));
  EXPECT_TRUE(logic_->stopUpdateCheck(false)) << "nothing runs yet";
  logic_->startBulletinDownload();
  // Waiting for the first bytes makes sure that the stop meets a running transfer and not one that
  // is about to start.
  observer_->waitForProgress();
  // The user declines the question: the check goes on.
  EXPECT_FALSE(logic_->stopUpdateCheck(false));
  EXPECT_EQ(observer_->events(), "");
  EXPECT_TRUE(logic_->stopUpdateCheck(true));
  // Read without a wait: stopUpdateCheck(true) has to deliver both reports before it returns. The
  // same text is expected after the logic is destroyed, so the cancelled download must not report
  // an end of its own.
  EXPECT_EQ(observer_->events(), "done(5);finished;");
  EXPECT_TRUE(logic_->isUpdateCheckStopped());
  EXPECT_TRUE(logic_->stopUpdateCheck(true)) << "nothing runs any more";
  logic_.reset();
  EXPECT_EQ(observer_->events(), "done(5);finished;");
}

TEST_F(UpdateCheckTest, DestroyingTheLogicDuringADownloadReportsNothing) {
  server_.serveRaw("/upd/endless.lzma", testing::endlessBody());
  ASSERT_NO_FATAL_FAILURE(prepare("/upd/endless.lzma"));
  logic_->startBulletinDownload();
  observer_->waitForProgress();
  // Destruction has to end the transfer of an endless body by itself, and silently. The observer
  // is still alive here, so a late report would be recorded and show up below.
  logic_.reset();
  EXPECT_EQ(observer_->events(), "");
}

TEST_F(UpdateCheckTest, NewerInstallerIsOfferedOnlyWhenTheRunMatches) {
  // Stands for "plenty" and also marks the cases that do not care about space; see the computation
  // of freeBytes in the loop.
  constexpr std::uint64_t kAmple = 1u << 30;
  // The defaults describe a full installer with nothing installed and ample space that is neither
  // offered nor announced anything, so each case names only what differs. Offered and announced
  // are independent: 0x41 is offered without an announcement, 0x08 alone is announced without an
  // offer.
  struct Case {
    const char* name;
    EmptyInstallerSpec entry = {};
    InstallerOptions options = {};
    std::int32_t installerType = core::InstallerKindFull;
    bool installed = false;
    bool daily = false;
    bool answer = false;
    std::uint64_t freeBytes = kAmple;
    bool offered = false;
    bool announced = false;
    int asked = 0;
  };
  InstallerOptions newVersion;
  newVersion.updateMode = UpdateModeNewVersion;
  InstallerOptions features;
  features.updateMode = UpdateModeFeatures;
  InstallerOptions alsoDaily;
  alsoDaily.checkInstallerAlsoDaily = true;
  InstallerOptions checkOnly;
  checkOnly.checkForUpdates = true;
  InstallerOptions uninstall;
  uninstall.uninstallMode = true;
  // The kind of run selects the bit that must be set: 0x01 with nothing installed, 0x08 with
  // something installed, 0x20 for a web installer, 0x04 for newversion and 0x02 for features. For
  // the last three 0x01 does not help, although nothing is installed. 0x40 suppresses the
  // announcement and 0x80 asks the user first. An old revision, a daily build and uninstall_mode
  // end the check before the announcement; a bad digest, an unknown size, a missing file title or
  // too little space only prevent the offer.
  const Case cases[] = {
      {.name = "nothing installed, 0x01",
       .entry = {.mask = 0x01},
       .offered = true,
       .announced = true},
      {.name = "nothing installed, 0x08 only", .entry = {.mask = 0x08}, .announced = true},
      {.name = "installed, 0x08",
       .entry = {.mask = 0x08},
       .installed = true,
       .offered = true,
       .announced = true},
      {.name = "installed, 0x01 only",
       .entry = {.mask = 0x01},
       .installed = true,
       .announced = true},
      {.name = "web installer, 0x20",
       .entry = {.mask = 0x20},
       .installerType = core::InstallerKindWeb,
       .offered = true,
       .announced = true},
      {.name = "web installer, 0x01 only",
       .entry = {.mask = 0x01},
       .installerType = core::InstallerKindWeb,
       .announced = true},
      {.name = "newversion, 0x04",
       .entry = {.mask = 0x04},
       .options = newVersion,
       .offered = true,
       .announced = true},
      {.name = "newversion, 0x01 only",
       .entry = {.mask = 0x01},
       .options = newVersion,
       .announced = true},
      {.name = "features, 0x02",
       .entry = {.mask = 0x02},
       .options = features,
       .offered = true,
       .announced = true},
      {.name = "no announcement", .entry = {.mask = 0x41}, .offered = true},
      {.name = "asked, yes",
       .entry = {.mask = 0x81},
       .answer = true,
       .offered = true,
       .announced = true,
       .asked = 1},
      {.name = "asked, no", .entry = {.mask = 0x81}, .announced = true, .asked = 1},
      {.name = "daily build", .entry = {.mask = 0x01}, .daily = true},
      {.name = "daily build, check_installer_also_daily",
       .entry = {.mask = 0x01},
       .options = alsoDaily,
       .daily = true,
       .offered = true,
       .announced = true},
      {.name = "revision not newer", .entry = {.revision = core::engineRevision()}},
      {.name = "check_for_updates: announcement only",
       .entry = {.mask = 0x01},
       .options = checkOnly,
       .announced = true},
      {.name = "uninstall_mode", .entry = {.mask = 0x01}, .options = uninstall},
      {.name = "digest in lower case",
       .entry = {.digest = "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
       .announced = true},
      {.name = "unknown size", .entry = {.size = "-1"}, .announced = true},
      {.name = "no file title", .entry = {.url = "inst/"}, .announced = true},
      {.name = "free space twice the size", .freeBytes = 0, .announced = true},
      {.name = "free space just above twice the size",
       .freeBytes = 1,
       .offered = true,
       .announced = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check runs once per process, so without this every case after the first would get a no.
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
    std::vector<std::pair<std::string, std::string>> settings;
    if (c.daily) settings.push_back({"DailyBuild", "Yes"});
    // Free space relative to the installer: 0 and 1 stand for twice its size
    // and one byte more.
    const std::uint64_t freeBytes =
        c.freeBytes == kAmple ? kAmple : 2 * installer_.size() + c.freeBytes;
    testsupport::writeDeviceProfile(deviceFolder(),
                                    "[FreeSpace]\n\\Temp=" + std::to_string(freeBytes) + "\n");
    ASSERT_NO_FATAL_FAILURE(prepare(kBulletinTarget, c.options, settings, c.installerType));
    questions_->updateAnswer = c.answer;
    // A single feature in the installed log is enough to make the run count as one with something
    // installed, which changes the bit looked for from 0x01 to 0x08.
    if (c.installed) {
      auto feature = std::make_shared<core::Feature>();
      feature->setName(u"Feature/Main");
      controller().getInstalledLog()->addFeature(feature);
    }
    // The bulletin is parsed straight into the update source, without a download, so the offer is
    // judged inside the call below and its result and events can be compared at once.
    ASSERT_TRUE(controller().getUpdateSource()->parseBulletin(
        bytesOf(bulletinXml("5.1", emptyInstaller(c.entry)))));
    EXPECT_EQ(logic_->checkNewInstaller(), c.offered);
    EXPECT_EQ(observer_->events(), c.offered ? "requested(0);" : "");
    CowString digest;
    zelutils::TimeValue time;
    EXPECT_EQ(logic_->getNewInstallerAnnouncement(digest, time), c.announced);
    if (c.announced) {
      EXPECT_EQ(time.seconds(), 1700000000);
    }
    EXPECT_EQ(questions_->updateQuestions, c.asked);
    // Holds for the offered cases as well: a second call neither repeats the offer nor asks again.
    EXPECT_FALSE(logic_->checkNewInstaller()) << "once per process";
  }
}

TEST_F(UpdateCheckTest, NewerInstallerIsDownloadedVerifiedAndStarted) {
  // An earlier file of another revision is cleared away.
  ASSERT_TRUE(platform::createDirectories(*platform(), emptyInstallerFolder()));
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  ASSERT_TRUE(platform::writeWholeFile(
      *platform(), old, platform::joinPath(emptyInstallerFolder(), u"KorvanSetup_1.exe")));
  // 0x101 joins two bits: 0x01 makes the offer, 0x100 sets keepSourceInstaller, which shows up as
  // the additional argument dont_remove_orig_installer in the record.
  server_.serveBytes(kBulletinTarget,
                     packBulletin(bulletinXml("5.1", emptyInstaller({.mask = 0x101}))));
  ASSERT_NO_FATAL_FAILURE(prepare());
  EXPECT_EQ(runCheck("requested(0)"), "requested(0);");
  // The old file is already gone when the download is requested, and nothing new is written until
  // startInstallerDownload is called.
  EXPECT_EQ(filesIn(emptyInstallerFolder()), std::vector<std::string>{});
  logic_->startInstallerDownload();
  observer_->waitFor("launched");
  EXPECT_EQ(observer_->events(), "requested(0);launched;");
  // The stored name is the title from the url with the revision put before the extension, so files
  // of different revisions never share a name.
  const std::string name = "KorvanSetup_" + std::to_string(kNewRevision) + ".exe";
  EXPECT_EQ(filesIn(emptyInstallerFolder()), std::vector<std::string>{name});
  EXPECT_EQ(utf8(logic_->getNewInstallerPath()),
            utf8(platform::joinPath(emptyInstallerFolder(), testsupport::text(name.c_str()))));
  EXPECT_TRUE(controller().getOptions().keepSourceInstaller) << "bit 0x100";
  // The stand-in ran and recorded its command line.
  EXPECT_EQ(waitForRecord(startRecord()), expectedStartLine() + "dont_remove_orig_installer\n");
  EXPECT_FALSE(logic_->isFinished()) << "the page ends the wizard";
}

// An installer that is not the one the bulletin names is neither kept nor
// started, and the checks go on: bytes of another digest, a body that goes
// on past the stated size, a Content-Length above it. The last two are
// refused at their first chunk, before anything is written.
TEST_F(UpdateCheckTest, AWrongInstallerLeavesNoFileAndTheLanguagesFollow) {
  // Far more than the installer, yet with an end.
  const auto oversized = [](const std::string& headers) {
    testsupport::RawHttpScript script;
    script.steps.push_back({headers});
    // 64 chunks of 64 KiB make 4 MiB, far above the few hundred bytes of the script.
    script.steps.push_back({std::string(64 * 1024, 'x'), std::chrono::milliseconds(0), 64});
    return script;
  };
  const std::string size = std::to_string(installer_.size());
  struct Case {
    const char* name;
    EmptyInstallerSpec entry;
    // Without a script the real installer is served at its usual path, and only the digest in the
    // bulletin is wrong.
    std::optional<testsupport::RawHttpScript> served;
    std::string logged;
  };
  // The first oversized answer has no Content-Length, so the excess shows only by counting the
  // bytes that arrive. The second announces 2^40 bytes and can be refused from its header. The
  // expected log text tells the two refusals apart, as the events are the same.
  const std::vector<Case> cases = {
      {"another digest", {.digest = sha1Hex("something else")}, std::nullopt, "Bad digest"},
      {"a body past the stated size",
       {.url = "inst/Long.exe"},
       oversized("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"),
       "/upd/inst/Long.exe goes beyond " + size + " bytes"},
      {"a Content-Length above it",
       {.url = "inst/Long.exe"},
       oversized("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n"),
       "/upd/inst/Long.exe announces 1099511627776 bytes, more than " + size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
    if (c.served) server_.serveRaw("/upd/inst/Long.exe", *c.served);
    server_.serveBytes(kBulletinTarget, packBulletin(bulletinXml("5.1", emptyInstaller(c.entry))));
    ASSERT_NO_FATAL_FAILURE(prepare());
    EXPECT_EQ(runCheck("requested(0)"), "requested(0);");
    testsupport::LogCapture log;
    logic_->startInstallerDownload();
    observer_->waitFor("finished");
    // The result is still done(0): the bulletin was applied, and a failed installer download does
    // not turn the update check into a failure.
    EXPECT_EQ(observer_->events(), "requested(0);done(0);finished;");
    EXPECT_EQ(filesIn(emptyInstallerFolder()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(startRecord()));
    EXPECT_FALSE(logic_->isUpdateCheckStopped());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
      return utf8(CowString(line.c_str())).find(c.logged) != std::string::npos;
    })) << c.logged;
  }
}

// A Stop during the newer installer's download ends the checks once and
// starts nothing after it: the language files the bulletin offers stay
// unrequested.
TEST_F(UpdateCheckTest, StopDuringTheInstallerDownloadStartsNothingMore) {
  server_.serveRaw("/upd/inst/Slow.exe", testing::endlessBody());
  // The stated size of 1 GiB keeps the endless body within its bound for the length of the test,
  // so it is the Stop that ends the download and not the size check.
  const EmptyInstallerSpec entry{.size = std::to_string(1 << 30), .url = "inst/Slow.exe"};
  const std::string languages =
      R"( <InstallerLanguage localeID="1031" digest=")" + sha1Hex("x") + R"(" url="lng/de.lzma"/>
)";
  server_.serveBytes(kBulletinTarget,
                     packBulletin(bulletinXml("5.1", emptyInstaller(entry) + languages)));
  // The offer needs more than twice the size free: 2 GiB for the 1 GiB entry, so 4 GiB is enough.
  testsupport::writeDeviceProfile(
      deviceFolder(), "[FreeSpace]\n\\Temp=" + std::to_string(std::uint64_t{4} << 30) + "\n");
  ASSERT_NO_FATAL_FAILURE(prepare());
  EXPECT_EQ(runCheck("requested(0)"), "requested(0);");
  // Drops the progress counted for the bulletin, so that the wait below is for bytes of the
  // installer.
  observer_->resetProgress();
  logic_->startInstallerDownload();
  observer_->waitForProgress();
  // The bytes go to storage as they arrive, under a name of their own until
  // the whole installer is there.
  const std::vector<std::string> arriving = filesIn(emptyInstallerFolder());
  ASSERT_EQ(arriving.size(), 1u);
  EXPECT_TRUE(arriving[0].starts_with("Slow_" + std::to_string(kNewRevision) + ".exe.~dl"))
      << arriving[0];
  EXPECT_TRUE(logic_->stopUpdateCheck(true));
  EXPECT_EQ(observer_->events(), "requested(0);done(5);finished;");
  // A start after the Stop must have no effect; neither it nor the destruction may add an event,
  // and the partly written file has to be gone.
  logic_->startInstallerDownload();
  logic_.reset();
  EXPECT_EQ(observer_->events(), "requested(0);done(5);finished;");
  EXPECT_EQ(filesIn(emptyInstallerFolder()), std::vector<std::string>{});
}

TEST_F(UpdateCheckTest, AFileAlreadyThereIsStartedOnlyWithTheRightDigest) {
  server_.serveBytes(kBulletinTarget, packBulletin(bulletinXml("5.1", emptyInstaller({}))));
  const CowString path = platform::joinPath(
      emptyInstallerFolder(),
      testsupport::text(("KorvanSetup_" + std::to_string(kNewRevision) + ".exe").c_str()));
  ASSERT_TRUE(platform::createDirectories(*platform(), emptyInstallerFolder()));
  // The wrong bytes: replaced by a download.
  const std::vector<std::uint8_t> wrong(installer_.size(), 'w');
  ASSERT_TRUE(platform::writeWholeFile(*platform(), wrong, path));
  ASSERT_NO_FATAL_FAILURE(prepare());
  EXPECT_EQ(runCheck("requested(0)"), "requested(0);");
  EXPECT_FALSE(platform()->exists(path, nullptr));

  // The right bytes: started without a request.
  PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
  const std::vector<std::uint8_t> right(installer_.begin(), installer_.end());
  ASSERT_TRUE(platform::writeWholeFile(*platform(), right, path));
  ASSERT_NO_FATAL_FAILURE(prepare());
  EXPECT_EQ(runCheck("launched"), "launched;");
  // The count covers the whole test. The first half stops at the request without starting the
  // download, and the second uses the file on the device, so the server is never asked.
  EXPECT_EQ(testing::requestsFor(server_, kInstallerTarget), 0u);
  EXPECT_EQ(waitForRecord(startRecord()), expectedStartLine());
}

TEST_F(UpdateCheckTest, NewerLanguageFilesAreQueuedFetchedAndStoppable) {
  const std::string languageFile = "a language file";
  const std::string digest = sha1Hex(languageFile);
  server_.serveBytes("/upd/lng/de.lzma", languageFile);
  server_.serveRaw("/upd/lng/fr.lzma", testing::endlessBody());
  const std::string languages = R"( <InstallerLanguage localeID="1031" digest=")" + digest +
                                R"(" url="lng/de.lzma"/>
)";
  server_.serveBytes(kBulletinTarget, packBulletin(bulletinXml("5.1", languages)));
  ASSERT_NO_FATAL_FAILURE(prepare());
  // Kind 1 asks for the language files, where kind 0 asks for the installer. The logic pauses here
  // until startLanguageDownloads is called.
  EXPECT_EQ(runCheck("requested(1)"), "requested(1);");
  ASSERT_NE(logic_->getLanguageDownloads(), nullptr);
  ASSERT_EQ(logic_->getLanguageDownloads()->count(), 1u);
  const CowString target = logic_->getLanguageDownloads()->item(0)->target();
  logic_->startLanguageDownloads();
  observer_->waitFor("finished");
  EXPECT_EQ(observer_->events(), "requested(1);done(0);finished;");
  EXPECT_TRUE(platform()->exists(target, nullptr));

  // A Stop while a file arrives cancels it and ends the checks once.
  PagePrerequisitesLogic::resetNewInstallerCheckForTesting();
  const std::string slow = R"( <InstallerLanguage localeID="1036" digest=")" + sha1Hex("never") +
                           R"(" url="lng/fr.lzma"/>
)";
  server_.serveBytes(kBulletinTarget, packBulletin(bulletinXml("5.1", slow)));
  ASSERT_NO_FATAL_FAILURE(prepare());
  EXPECT_EQ(runCheck("requested(1)"), "requested(1);");
  logic_->startLanguageDownloads();
  // The Stop follows the start without waiting for progress, so it may come before or after the
  // connection is made. That is why the last check of this test accepts zero or one request.
  EXPECT_TRUE(logic_->stopUpdateCheck(true));
  EXPECT_EQ(observer_->events(), "requested(1);done(5);finished;");
  // As with the installer, starting again after a Stop must neither fetch anything nor report a
  // second end.
  logic_->startLanguageDownloads();
  logic_.reset();
  EXPECT_EQ(observer_->events(), "requested(1);done(5);finished;");
  EXPECT_EQ(testing::requestsFor(server_, "/upd/lng/fr.lzma") <= 1u, true);
}

// A language file that never ends is cut at the bound: the download fails,
// no part of it stays on the device and the checks end as after any failed
// language download.
TEST_F(UpdateCheckTest, ALanguageFileWithoutEndStopsAtTheBoundAndLeavesNothing) {
  testsupport::RawHttpScript endless;
  endless.steps.push_back({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"});
  // The repeat count 0 makes the chunk go on without end, whereas a positive count, such as 64 in
  // the oversized installer, limits it.
  endless.steps.push_back({std::string(64 * 1024, 'x'), std::chrono::milliseconds(0), 0});
  server_.serveRaw("/upd/lng/de.lzma", endless);
  const std::string languages = R"( <InstallerLanguage localeID="1031" digest=")" +
                                sha1Hex("never") + R"(" url="lng/de.lzma"/>
)";
  server_.serveBytes(kBulletinTarget, packBulletin(bulletinXml("5.1", languages)));
  ASSERT_NO_FATAL_FAILURE(prepare());
  EXPECT_EQ(runCheck("requested(1)"), "requested(1);");
  const CowString target = logic_->getLanguageDownloads()->item(0)->target();
  testsupport::LogCapture log;
  logic_->startLanguageDownloads();
  observer_->waitFor("finished");
  EXPECT_EQ(observer_->events(), "requested(1);done(0);finished;");
  const std::u16string_view path = target.view();
  // Cuts the target at its last separator of either kind and looks at the whole folder, because a
  // part left under a temporary name would not be found by asking for the target alone.
  const CowString folder(std::u16string(path.substr(0, path.find_last_of(u"\\/"))).c_str());
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
  const auto lines = log.lines();
  // The bound of 16777216 bytes is 16 MiB, or 256 of the 64 KiB chunks. The digest would not match
  // either, so it is this log line that proves the bound ended the download.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"goes beyond 16777216 bytes") != std::u16string::npos;
  }));
}

// An independent encoder, digest tool and server: the bulletin packed by
// xz, its trailer from python3's hashlib, the installer's digest from
// sha1sum, all served by Python's http.server.
TEST_F(UpdateCheckTest, TheSameUpdateAgainstIndependentTools) {
  // The process id keeps test runs that share the temporary folder out of each other's files.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("korvan-upd-" + std::to_string(getpid()));
  const std::filesystem::path site = scratch / "site";
  std::filesystem::create_directories(site / "upd" / "inst");
  // The stream is a temporary, closed at the end of the statement, so sha1sum below reads a
  // complete file.
  std::ofstream(site / "upd" / "inst" / "KorvanSetup.exe", std::ios::binary) << installer_;
  const std::string sha1sum =
      "sha1sum '" + (site / "upd" / "inst" / "KorvanSetup.exe").string() + "'";
  FILE* pipe = popen(sha1sum.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Room for the 40 hex digits and a terminating zero; the rest of the tool's line, with the file
  // name, is left unread.
  char digest[41] = {};
  ASSERT_EQ(std::fread(digest, 1, 40, pipe), 40u);
  pclose(pipe);
  std::string upper(digest);
  // sha1sum prints lower case, and an offer with a lower-case digest is not accepted, as the table
  // of the offer test shows.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  std::ofstream(scratch / "bulletin.xml", std::ios::binary)
      << bulletinXml("5.1", emptyInstaller({.digest = upper}));
  // Builds the same layout as packBulletin, the stream followed by its 20 raw digest bytes. The &&
  // passes on a failure of either tool, so the assertion below covers both.
  const std::string pack = "xz --format=lzma --stdout '" + (scratch / "bulletin.xml").string() +
                           "' > '" + (scratch / "stream").string() +
                           "' && python3 -c \"import "
                           "hashlib,sys; d=open(sys.argv[1],'rb').read(); "
                           "open(sys.argv[2],'wb').write(d+hashlib.sha1(d).digest())\" '" +
                           (scratch / "stream").string() + "' '" +
                           (site / "upd" / "bulletin.lzma").string() + "'";
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

  testsupport::PythonHttpServer python(site, scratch);
  ASSERT_NE(python.port(), 0) << "python3 -m http.server did not start";
  // The address is that of the Python server, and the relative url of the offer is resolved
  // against it, so the installer comes from there as well.
  ASSERT_NO_FATAL_FAILURE(prepareAt(python.url(kBulletinTarget)));
  EXPECT_EQ(runCheck("requested(0)"), "requested(0);");
  EXPECT_FALSE(controller().getLastBulletin().empty());
  EXPECT_TRUE(controller().getInstallData().findElement(u"Feature/Online"));
  logic_->startInstallerDownload();
  observer_->waitFor("launched");
  EXPECT_EQ(filesIn(emptyInstallerFolder()),
            std::vector<std::string>{"KorvanSetup_" + std::to_string(kNewRevision) + ".exe"});
  EXPECT_EQ(waitForRecord(startRecord()), expectedStartLine());
  // The logic is destroyed before the site it downloaded from is removed.
  logic_.reset();
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace instlogic
