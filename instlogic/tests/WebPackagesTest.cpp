/*
 * Drives WebPackages against a local HTTP server and checks which features become downloads, what
 * lands in the download folder and what is reported. A typical test builds features with sources
 * in the controller's package registry, lets prepare split them into local ones and downloads,
 * calls start and waits for a flag. The reports arrive from the download worker while the test
 * thread waits, so the recording listener locks its lists and signals through flags. The listener
 * hears the outcome of the packages, while the observer gets totals, progress and the retry and
 * skip questions. Other tests cover cancel, reset, destruction and a failing write.
 */
#include "instlogic/web/WebPackages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/web/DownloadFileSink.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/PageSequence.h"
#include "platform/PathText.h"
#include "shim/kernel/Device.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PythonHttpServer.h"
#include "testsupport/RecordingObserver.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testing::endlessBody;
using testing::Flag;
using testing::patternBytes;
using testing::requestsFor;
using testing::sha1Hex;
using testsupport::text;
using testsupport::utf8;
using zelutils::CowString;
using FeatureList = std::vector<std::shared_ptr<core::Feature>>;

// What WebPackages tells its listener: one line per call, progress apart.
class RecordingListener final : public PackageDownloadListener {
 public:
  void downloadStarted(const std::shared_ptr<core::Element>& element, const WebPackage&) override {
    record("started " + utf8(element->name()));
  }
  void downloadProgress(std::uint64_t rate, std::uint64_t remainingBytes) override {
    {
      std::lock_guard lock(mutex_);
      progress_.emplace_back(rate, remainingBytes);
    }
    // Set after the pair is stored and the lock released, so a test that wakes from firstProgress
    // finds at least one entry and does not run into a held mutex.
    firstProgress.set();
  }
  void downloadCompleted(const std::shared_ptr<core::Element>& element,
                         const CowString& path) override {
    record("completed " + utf8(element->name()) + " " + utf8(path));
  }
  void downloadSkipped(const std::shared_ptr<core::Element>& element) override {
    record("skipped " + utf8(element->name()));
  }
  void allDownloadsFinished() override {
    // The event goes in before the flag is set: tests read events() as soon as ended wakes them
    // and expect "all" to be its last entry.
    record("all");
    ended.set();
  }
  // Sets no flag of its own. An aborted run still reports "all" after it, so waiting for ended
  // covers success and failure alike.
  void downloadsAborted() override { record("aborted"); }

  // Returns a copy made under the lock, because the worker may append while the test compares.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

  Flag ended;
  Flag firstProgress;

 private:
  void record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  // Guards both lists below. It is mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
};

// A recording observer that runs a step of the test when the retry question
// comes, before it answers.
class QuestionObserver final : public testsupport::RecordingObserver {
 public:
  // Runs between the failed attempt and the next one, which lets a test change what the server
  // answers for the second attempt. Left empty, it is passed over.
  std::function<void()> beforeRetryAnswer;

  bool askRetryDownload(const CowString& featureName) override {
    if (beforeRetryAnswer) beforeRetryAnswer();
    return RecordingObserver::askRetryDownload(featureName);
  }
};

// A sink that holds the download worker in onBegin until released, so that
// the jobs queued behind it stay queued.
class BlockingSink final : public DataSink {
 public:
  // The test waits for entered before it queues its own package, and must set release before it
  // waits for the job's end. Without release the worker would stay in onBegin and that wait would
  // not return.
  Flag entered;
  Flag release;

  void onStart(const std::shared_ptr<DownloadJob>&, std::uint64_t) override {}
  void onBegin(const std::shared_ptr<DownloadJob>&) override {
    entered.set();
    release.wait();
  }
  bool onProgress(const std::shared_ptr<DownloadJob>&, std::uint64_t,
                  const std::uint8_t*) override {
    // True accepts the chunk and lets the download go on; a sink refuses one by returning false,
    // as WebPackage does past its stated size.
    return true;
  }
  void onDone(const std::shared_ptr<DownloadJob>&, int, bool&) override {}
};

// Joins a controller with a test server. The helpers register sources in the registry of the
// current controller, so a test that makes another controller has to do it before it creates its
// online features.
class WebPackagesTest : public testsupport::ControllerTest {
 protected:
  // A feature whose package is the body: its digest and compressed size.
  static std::shared_ptr<core::Feature> feature(const std::string& name, const std::string& body,
                                                bool skippable = false) {
    auto made = std::make_shared<core::Feature>();
    made->setName(text(name));
    // The digest is taken from the body given here, so a test that wants the download to succeed
    // has to serve these same bytes.
    made->setDigest(text(sha1Hex(body)));
    made->setCompressedSize(static_cast<std::int64_t>(body.size()));
    made->setSkippable(skippable);
    return made;
  }

  // The size stated for the source is separate from the feature's compressed size, so a test can
  // let the two differ or state a size the server does not keep to.
  void addSource(const core::Feature& feature, std::int32_t priority, const std::string& location,
                 std::uint64_t size) {
    controller().getPackageRegistry()->addSource(feature, priority, text(location), size);
  }

  // A feature with the server's target as its only source.
  std::shared_ptr<core::Feature> onlineFeature(const std::string& name, const std::string& target,
                                               const std::string& body, bool skippable = false) {
    auto made = feature(name, body, skippable);
    // An empty body would state a size of 0, and prepare does not take such a source as a
    // download.
    addSource(*made, PackageSourceServer, server_.url(target), body.size());
    return made;
  }

  // A feature whose server sends without end, stated far larger than any
  // test waits for: its download runs until it is cancelled.
  std::shared_ptr<core::Feature> endlessFeature(const std::string& name,
                                                const std::string& target) {
    server_.serveRaw(target, endlessBody());
    // The digest of "endless" matches nothing the server sends; that does not matter, as these
    // downloads are stopped before they complete.
    auto made = feature(name, "endless");
    // 1 << 30 is 1073741824 bytes. The size must be large, because a chunk past the stated size is
    // refused and the download would then fail by itself instead of running until the cancel.
    addSource(*made, PackageSourceServer, server_.url(target), std::uint64_t{1} << 30);
    return made;
  }

  // Prepares the features; all of them must be downloads.
  void prepareDownloads(WebPackages& packages, const FeatureList& features) {
    FeatureList local;
    FeatureList download;
    packages.prepare(features, local, download);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller still
    // runs on to its own checks.
    ASSERT_TRUE(local.empty());
    ASSERT_EQ(download, features);
  }

  CowString downloadPath(const std::string& name) {
    return platform::joinPath(controller().getTempFolder(), text(name));
  }

  // Code under test works with device paths. The checks go through std::filesystem and need the
  // host path behind them.
  static std::filesystem::path hostPath(const CowString& devicePath) {
    return shim::hostPathOf(devicePath.view());
  }

  // Read in binary mode so that no byte is translated. A file that is missing gives an empty
  // string, not an error.
  static std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in the download folder: no temporary file stays behind.
  std::vector<std::string> downloadFolderNames() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(hostPath(controller().getTempFolder()))) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before tests compare them with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Builds the line just as RecordingListener::downloadCompleted writes it, with the full device
  // path of the file.
  std::string completed(const std::string& name, const std::string& file) {
    return "completed " + name + " " + utf8(downloadPath(file));
  }

  // The WebPackages objects are locals of the tests, so they are destroyed before these members.
  // The listener and observer they report to therefore outlive them, even when a download is still
  // running at the end of a test.
  testsupport::LocalHttpServer server_;
  RecordingListener listener_;
  QuestionObserver observer_;
};

// One call to prepare sorts eight features. Four stay local: one also has a payload source, one
// states size 0, one has no source and one has an empty address. The other four become packages in
// the order given.
TEST_F(WebPackagesTest, PrepareDownloadsFeaturesWhoseOnlySourceIsTheServer) {
  auto alpha = onlineFeature("alpha", "/alpha.pkg", "aaaa");
  auto both = onlineFeature("both", "/both.pkg", "bb");
  addSource(*both, PackageSourcePayloadEntry, "Feature_both", 2);
  auto sizeless = feature("sizeless", "");
  addSource(*sizeless, PackageSourceServer, server_.url("/sizeless.pkg"), 0);
  auto sourceless = feature("sourceless", "x");
  // A package that cannot be queued is never waited for.
  auto nowhere = feature("nowhere", "n");
  addSource(*nowhere, PackageSourceServer, "", 1);
  auto beta = onlineFeature("beta", "/beta.pkg", "bbbbbb");
  // Names come from a downloaded bulletin: they never leave the folder.
  auto hostile = onlineFeature("../up/..\\y:z", "/hostile.pkg", "h");
  auto dots = onlineFeature("..", "/dots.pkg", "d");

  WebPackages packages(controller(), listener_);
  EXPECT_EQ(packages.downloadFolder(), controller().getTempFolder());
  FeatureList local;
  FeatureList download;
  packages.prepare({alpha, both, sizeless, sourceless, nowhere, beta, hostile, dots}, local,
                   download);

  EXPECT_EQ(local, (FeatureList{both, sizeless, sourceless, nowhere}));
  EXPECT_EQ(download, (FeatureList{alpha, beta, hostile, dots}));
  // The number counts packages, not features: beta is sixth in the input but gets 0001. Slash,
  // backslash and colon in a name become underscores, so "../up/..\\y:z" turns into
  // ".._up_.._y_z". The prefix makes a plain file name even out of "..".
  const std::vector<std::string> names = {"tmp0000_alpha", "tmp0001_beta", "tmp0002_.._up_.._y_z",
                                          "tmp0003_.."};
  const auto list = packages.packages();
  ASSERT_EQ(list.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list[i]->target(), downloadPath(names[i]));
    EXPECT_EQ(list[i]->element(), download[i]);
    EXPECT_EQ(list[i]->digest(), download[i]->digest());
    // Compares the parent folder on the host as well, since an equal path text alone would not
    // show that the file really lies directly in the download folder.
    EXPECT_EQ(hostPath(list[i]->target()).parent_path(), hostPath(controller().getTempFolder()));
  }
  EXPECT_EQ(list[0]->url(), text(server_.url("/alpha.pkg")));
  EXPECT_EQ(packages.total(), 4u + 6u + 1u + 1u);
  // Preparing only plans: no request may reach the server before checkPresence or start.
  EXPECT_TRUE(server_.requests().empty());
}

// Each refused call lacks one part: the element, the size, the address or the target path. A
// refused package is not kept, so the count stays 0.
TEST_F(WebPackagesTest, AddIgnoresIncompletePackages) {
  WebPackages packages(controller(), listener_);
  auto alpha = feature("alpha", "a");
  EXPECT_FALSE(packages.add(nullptr, u"http://h/a", 1, u"\\a"));
  EXPECT_FALSE(packages.add(alpha, u"http://h/a", 0, u"\\a"));
  EXPECT_FALSE(packages.add(alpha, u"", 1, u"\\a"));
  EXPECT_FALSE(packages.add(alpha, u"http://h/a", 1, u""));
  EXPECT_EQ(packages.count(), 0u);
  // 0x100000000 is 4294967296, one more than 32 bits can hold; a total cut to 32 bits would come
  // out as 0.
  EXPECT_TRUE(packages.add(alpha, u"http://h/a", 0x100000000ULL, u"\\a"));
  EXPECT_EQ(packages.total(), 0x100000000ULL) << "sizes are 64-bit";
}

// In this mode prepare passes over the features and makes one package from the controller's
// installer address, size and path. Both lists come back empty, although alpha could be
// downloaded.
TEST_F(WebPackagesTest, NewVersionModeFetchesTheNewerInstaller) {
  const std::string installer = patternBytes(70000);
  server_.serveBytes("/dl/Setup_2.0.exe?lang=en", installer);
  controller().setNewInstallerUrl(text(server_.url("/dl/Setup_2.0.exe?lang=en")));
  controller().setNewInstallerSize(static_cast<std::uint32_t>(installer.size()));
  controller().setNewInstallerPath(downloadPath("new_setup.exe"));
  controller().getPageSequence().setMode(WizardModeNewVersion);
  auto alpha = onlineFeature("alpha", "/alpha.pkg", "aaaa");

  WebPackages packages(controller(), listener_);
  FeatureList local;
  FeatureList download;
  packages.prepare({alpha}, local, download);
  EXPECT_TRUE(local.empty());
  EXPECT_TRUE(download.empty());
  const auto list = packages.packages();
  ASSERT_EQ(list.size(), 1u);
  // The element's name is the last part of the address without its query:
  // "/dl/Setup_2.0.exe?lang=en" gives "Setup_2.0.exe".
  EXPECT_EQ(list[0]->element()->name(), u"Setup_2.0.exe");
  EXPECT_EQ(list[0]->size(), installer.size());
  EXPECT_TRUE(list[0]->digest().isEmpty()) << "the bulletin gives no digest";

  packages.start(&observer_);
  listener_.ended.wait();
  EXPECT_EQ(listener_.events(),
            (std::vector<std::string>{"started Setup_2.0.exe",
                                      completed("Setup_2.0.exe", "new_setup.exe"), "all"}));
  EXPECT_EQ(readHostFile(hostPath(downloadPath("new_setup.exe"))), installer);
  // Read right after ended wakes the test, so downloadsFinished has to reach the observer before
  // allDownloadsFinished reaches the listener. The other tests that check this call after ended
  // rely on the same order.
  EXPECT_EQ(observer_.callsOf(u"downloadsFinished"),
            std::vector<std::u16string>{u"downloadsFinished(0, Setup_2.0.exe)"});
}

TEST_F(WebPackagesTest, CheckPresenceAsksForEachPackageWithItsSize) {
  server_.serveBytes("/a.pkg", "aaaa");
  server_.serveBytes("/b.pkg", "bb");
  struct Case {
    std::string secondTarget;
    std::uint64_t secondSize;
    bool present;
  };
  // The first package is present in all three cases; only the second varies. "/b.pkg" holds 2
  // bytes, so a stated size of 3 makes it count as not present, with the same log line as a file
  // the server lacks.
  const Case cases[] = {
      {"/b.pkg", 2, true},
      {"/b.pkg", 3, false},
      {"/missing.pkg", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondTarget + " " + std::to_string(c.secondSize));
    WebPackages packages(controller(), listener_);
    packages.add(feature("a", "aaaa"), text(server_.url("/a.pkg")), 4, downloadPath("a"));
    const CowString second = text(server_.url(c.secondTarget));
    packages.add(feature("b", "bb"), second, c.secondSize, downloadPath("b"));
    testsupport::LogCapture log;
    EXPECT_EQ(packages.checkPresence(), c.present);
    const std::u16string line =
        u"********** Package at " + std::u16string(second.view()) + u" is not present **********";
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.present ? 0 : 1);
    // A failed check drops the whole list, including the first package that was found. A later
    // start would have nothing left to fetch.
    EXPECT_EQ(packages.count(), c.present ? 2u : 0u);
  }
  // With no packages there is nothing to miss, so the check succeeds.
  WebPackages empty(controller(), listener_);
  EXPECT_TRUE(empty.checkPresence());
}

TEST_F(WebPackagesTest, SuccessfulDownloadsAreHandedOn) {
  const std::string alphaBody = patternBytes(150000);
  const std::string betaBody = patternBytes(1000);
  server_.serveBytes("/alpha.pkg", alphaBody);
  server_.serveBytes("/beta.pkg", betaBody);
  auto alpha = onlineFeature("alpha", "/alpha.pkg", alphaBody);
  auto beta = onlineFeature("beta", "/beta.pkg", betaBody);

  WebPackages packages(controller(), listener_);
  prepareDownloads(packages, {alpha, beta});
  packages.start(&observer_);
  listener_.ended.wait();

  // Downloads run one after the other: alpha is completed and handed on before beta starts.
  EXPECT_EQ(listener_.events(),
            (std::vector<std::string>{"started alpha", completed("alpha", "tmp0000_alpha"),
                                      "started beta", completed("beta", "tmp0001_beta"), "all"}));
  EXPECT_EQ(readHostFile(hostPath(downloadPath("tmp0000_alpha"))), alphaBody);
  EXPECT_EQ(readHostFile(hostPath(downloadPath("tmp0001_beta"))), betaBody);
  EXPECT_EQ(downloadFolderNames(), (std::vector<std::string>{"tmp0000_alpha", "tmp0001_beta"}));
  EXPECT_EQ(observer_.callsOf(u"downloadTotal"),
            std::vector<std::u16string>{u"downloadTotal(151000)"});
  // The count runs over all packages: beta ends at 151000, which is alpha's 150000 bytes plus its
  // own 1000, and so equals the announced total.
  EXPECT_EQ(observer_.callsOf(u"downloadItemProgress").back(),
            u"downloadItemProgress(beta, 151000)");
  EXPECT_EQ(observer_.callsOf(u"downloadsFinished"),
            std::vector<std::u16string>{u"downloadsFinished(0, beta)"});
  ASSERT_FALSE(listener_.progress().empty());
  EXPECT_EQ(listener_.progress().back().second, 0u);
}

TEST_F(WebPackagesTest, ProgressShowsTheDisplayNameRateAndRemainingBytes) {
  // The rate depends on elapsed time, so a fake clock that moves only when told makes the expected
  // numbers exact.
  testsupport::FakeClock clock(testsupport::FakeClock::kDefaultUtc, 1000);
  clock.install();
  // Another owner's job holds the worker, so the package stays queued and the
  // test is its download.
  server_.serveBytes("/blocker", "b");
  BlockingSink blocker;
  std::shared_ptr<DownloadJob> blockerJob;
  DownloadManager& manager = *controller().getDownloadManager();
  manager.enqueue(text(server_.url("/blocker")), {}, 8000, &blocker, blockerJob);
  // Only once the worker sits in onBegin is it certain that a package queued from here on will not
  // start by itself.
  blocker.entered.wait();
  {
    auto tools = std::make_shared<core::Feature>();
    tools->setName(u"Tools");
    tools->setPrompt(u"Tool Set");
    auto ppc = feature("tools_ppc", "");
    ppc->setPlatforms(4);  // for some platforms only: shown as its parent
    // Differs from the 20000 bytes stated for the package below. The remaining bytes are counted
    // from this 30000, while the limit on accepted bytes comes from the 20000.
    ppc->setCompressedSize(30000);
    ASSERT_TRUE(tools->addSubFeature(ppc));

    // This object goes at the end of the inner block, while the blocker still holds the worker.
    // Its destructor therefore meets a queued package, not a running one.
    WebPackages packages(controller(), listener_);
    ASSERT_TRUE(packages.add(ppc, text(server_.url("/ppc.pkg")), 20000, downloadPath("ppc")));
    packages.start(&observer_);
    WebPackage& package = *packages.packages().front();
    EXPECT_EQ(package.displayName(), u"Tool Set");

    const std::string chunk(8000, 'p');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    package.onBegin(nullptr);
    EXPECT_TRUE(package.onProgress(nullptr, chunk.size(), bytes));
    clock.advanceMilliseconds(5000);
    EXPECT_TRUE(package.onProgress(nullptr, chunk.size(), bytes));
    EXPECT_TRUE(package.onProgress(nullptr, 4000, bytes));  // up to the stated size
    // 8000 + 8000 + 4000 reaches 20000 exactly and is accepted; one byte more is refused. The
    // refused call reports no progress, which is why the lists below have three entries and not
    // four.
    EXPECT_FALSE(package.onProgress(nullptr, 1, bytes)) << "beyond the stated size";

    EXPECT_EQ(listener_.events(), std::vector<std::string>{"started tools_ppc"});
    EXPECT_EQ(observer_.callsOf(u"downloadItemProgress"),
              (std::vector<std::u16string>{u"downloadItemProgress(Tool Set, 8000)",
                                           u"downloadItemProgress(Tool Set, 16000)",
                                           u"downloadItemProgress(Tool Set, 20000)"}));
    // 16000 bytes over 5000 ms, then 20000: rounded to thousands.
    EXPECT_EQ(listener_.progress(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                        {0, 22000}, {3000, 14000}, {4000, 10000}}));
  }
  // The destructor cancelled the queued package without a report.
  EXPECT_EQ(listener_.events(), std::vector<std::string>{"started tools_ppc"});
  EXPECT_EQ(downloadFolderNames(), std::vector<std::string>{});
  blocker.release.set();
  // The blocker is a local that the worker still uses, so the test has to wait for the job's end
  // before leaving.
  manager.waitForJobEnd(blockerJob);
}

TEST_F(WebPackagesTest, FailureAnsweredRetryDownloadsAgain) {
  const std::string body = patternBytes(5000);
  auto alpha = onlineFeature("alpha", "/alpha.pkg", body);
  // The first answer breaks off inside the body.
  testsupport::HttpResponse cut;
  cut.body = body;
  // The answer stops after 1000 of 5000 bytes. The body has begun by then, so the failed attempt
  // also reports "started" and the name appears twice in the events.
  cut.cutAfter = 1000;
  server_.serve("/alpha.pkg", cut);
  observer_.addAnswer(u"askRetryDownload", true);
  // The whole body is served only once the question is asked; served any earlier, it could let the
  // first attempt succeed and no question would come.
  observer_.beforeRetryAnswer = [&] { server_.serveBytes("/alpha.pkg", body); };

  WebPackages packages(controller(), listener_);
  prepareDownloads(packages, {alpha});
  packages.start(&observer_);
  listener_.ended.wait();

  EXPECT_EQ(listener_.events(),
            (std::vector<std::string>{"started alpha", "started alpha",
                                      completed("alpha", "tmp0000_alpha"), "all"}));
  EXPECT_EQ(requestsFor(server_, "/alpha.pkg"), 2u);
  EXPECT_EQ(observer_.callsOf(u"askRetryDownload"),
            std::vector<std::u16string>{u"askRetryDownload(alpha)"});
  EXPECT_EQ(observer_.callsOf(u"downloadsFinished"),
            std::vector<std::u16string>{u"downloadsFinished(0, alpha)"});
  EXPECT_EQ(readHostFile(hostPath(downloadPath("tmp0000_alpha"))), body);
}

// Alpha's address is never served, so each attempt fails. The first failure brings the retry
// question, the second the skip question. In the third case skip is declined, retry is asked again
// and declined, and the run aborts with 2 before beta is fetched.
TEST_F(WebPackagesTest, SkippableFailures) {
  struct Case {
    std::string name;
    bool skipChosen;                 // before the run
    std::vector<bool> retryAnswers;  // askRetryDownload
    std::vector<bool> skipAnswers;   // askSkipFailedDownload
    std::vector<std::u16string> questions;
    std::vector<std::string> events;
    bool skipChosenAfter;
    std::u16string finished;
  };
  const std::string betaBody = "beta";
  const Case cases[] = {
      {"skip chosen before",
       true,
       {},
       {},
       {},
       {"skipped alpha", "started beta", "completed beta", "all"},
       true,
       u"downloadsFinished(0, beta)"},
      {"skip chosen at the second failure",
       false,
       {true},
       {true},
       {u"askRetryDownload(alpha)", u"askSkipFailedDownload(alpha)"},
       {"skipped alpha", "started beta", "completed beta", "all"},
       true,
       u"downloadsFinished(0, beta)"},
      {"skip declined at the second failure",
       false,
       {true, false},
       {false},
       {u"askRetryDownload(alpha)", u"askSkipFailedDownload(alpha)", u"askRetryDownload(alpha)"},
       {"aborted", "all"},
       false,
       u"downloadsFinished(2, alpha)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingListener listener;
    QuestionObserver observer;
    for (bool answer : c.retryAnswers) observer.addAnswer(u"askRetryDownload", answer);
    for (bool answer : c.skipAnswers) observer.addAnswer(u"askSkipFailedDownload", answer);
    // Set for each case, because the cases share one controller and a skip chosen in one of them
    // stays set for the next.
    controller().setSkipFailedFeatures(c.skipChosen);
    server_.serveBytes("/beta.pkg", betaBody);
    auto alpha = onlineFeature("alpha", "/alpha.pkg", "never served", true);
    auto beta = onlineFeature("beta", "/beta.pkg", betaBody);
    {
      WebPackages packages(controller(), listener);
      prepareDownloads(packages, {alpha, beta});
      packages.start(&observer);
      listener.ended.wait();
    }
    std::vector<std::string> events = listener.events();
    for (std::string& event : events) {
      // The completed line carries a path in the controller's temporary folder, so it is cut down
      // to the part the table can state.
      if (event.starts_with("completed beta")) event = "completed beta";
    }
    EXPECT_EQ(events, c.events);
    std::vector<std::u16string> questions;
    // Goes through all calls instead of callsOf, because the order between the two kinds of
    // question is part of what is checked.
    for (const std::u16string& call : observer.calls()) {
      if (call.starts_with(u"ask")) questions.push_back(call);
    }
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(controller().getSkipFailedFeatures(), c.skipChosenAfter);
    EXPECT_EQ(observer.callsOf(u"downloadsFinished"), std::vector<std::u16string>{c.finished});
  }
}

// No answer is prepared for the retry question, and it counts as declined: alpha is requested
// once, then beta and gamma are dropped without a request.
TEST_F(WebPackagesTest, FailureNotSkippedCancelsOnlyItsOwnDownloads) {
  server_.serveBytes("/beta.pkg", "beta");
  server_.serveBytes("/gamma.pkg", "gamma");
  auto alpha = onlineFeature("alpha", "/alpha.pkg", "never served");
  auto beta = onlineFeature("beta", "/beta.pkg", "beta");
  auto gamma = onlineFeature("gamma", "/gamma.pkg", "gamma");
  {
    WebPackages packages(controller(), listener_);
    prepareDownloads(packages, {alpha, beta, gamma});
    packages.start(&observer_);
    listener_.ended.wait();
    // A refused request never begins a body.
    EXPECT_EQ(listener_.events(), (std::vector<std::string>{"aborted", "all"}));
  }
  EXPECT_EQ(requestsFor(server_, "/alpha.pkg"), 1u);
  EXPECT_EQ(requestsFor(server_, "/beta.pkg"), 0u);
  EXPECT_EQ(requestsFor(server_, "/gamma.pkg"), 0u);
  EXPECT_EQ(observer_.callsOf(u"askRetryDownload"),
            std::vector<std::u16string>{u"askRetryDownload(alpha)"});
  EXPECT_EQ(observer_.callsOf(u"downloadsFinished"),
            std::vector<std::u16string>{u"downloadsFinished(2, alpha)"});
  EXPECT_EQ(downloadFolderNames(), std::vector<std::string>{});

  // The manager still serves the rest of the run.
  DownloadFileSink later(controller().getHalIn(), downloadPath("later"));
  std::shared_ptr<DownloadJob> job;
  DownloadManager& manager = *controller().getDownloadManager();
  // Queued on the controller's manager directly, outside WebPackages, to show that the manager
  // still works after the abort. The request counts for beta are read above, since this job asks
  // for the same address.
  manager.enqueue(text(server_.url("/beta.pkg")), {}, 8000, &later, job);
  manager.waitForJobEnd(job);
  EXPECT_TRUE(later.landed());
}

TEST_F(WebPackagesTest, CancelAsksNothingAndEndsOnce) {
  server_.serveBytes("/beta.pkg", "beta");
  auto alpha = endlessFeature("alpha", "/alpha.pkg");
  auto beta = onlineFeature("beta", "/beta.pkg", "beta");
  WebPackages packages(controller(), listener_);
  prepareDownloads(packages, {alpha, beta});
  packages.start(&observer_);
  // Waits until bytes have arrived, so that the cancel hits a running download and the empty
  // folder at the end shows that its partial file was removed.
  listener_.firstProgress.wait();

  packages.cancel();
  // Read without waiting for ended: cancel must not return before the final reports are made.
  EXPECT_EQ(listener_.events(), (std::vector<std::string>{"started alpha", "aborted", "all"}));
  for (const std::u16string& call : observer_.calls()) EXPECT_FALSE(call.starts_with(u"ask"));
  // The report names beta, the last package, although it was never requested.
  EXPECT_EQ(observer_.callsOf(u"downloadsFinished"),
            std::vector<std::u16string>{u"downloadsFinished(5, beta)"});
  EXPECT_EQ(requestsFor(server_, "/beta.pkg"), 0u);
  EXPECT_EQ(downloadFolderNames(), std::vector<std::string>{});
}

TEST_F(WebPackagesTest, ShortWriteLeavesNoFileAndHandsNothingOn) {
  auto recording = std::make_shared<testsupport::RecordingPlatformAccess>(platform());
  // Replaces the controller, so it comes before onlineFeature: a source added earlier would be in
  // the old controller's registry.
  makeController({}, recording);
  const std::string body = patternBytes(20000);
  server_.serveBytes("/alpha.pkg", body);
  auto alpha = onlineFeature("alpha", "/alpha.pkg", body);
  WebPackages packages(controller(), listener_);
  prepareDownloads(packages, {alpha});
  recording->failWrite(1);
  packages.start(&observer_);
  listener_.ended.wait();

  EXPECT_EQ(listener_.events(), (std::vector<std::string>{"started alpha", "aborted", "all"}));
  // A failed write ends with 4, where a file the server lacks ends with 2. The listener gets no
  // completed event, so nobody is given the path of a cut file.
  EXPECT_EQ(observer_.callsOf(u"downloadsFinished"),
            std::vector<std::u16string>{u"downloadsFinished(4, alpha)"});
  EXPECT_EQ(downloadFolderNames(), std::vector<std::string>{});
}

// Destroys one object that was prepared but never started and one in the middle of a download.
// Neither reports "aborted" or "all", and the single request comes from the second object.
TEST_F(WebPackagesTest, DestructionNeverHangs) {
  auto alpha = endlessFeature("alpha", "/alpha.pkg");
  {
    // Prepared at the process's construction, never started.
    WebPackages packages(controller(), listener_);
    prepareDownloads(packages, {alpha});
  }
  {
    WebPackages packages(controller(), listener_);
    prepareDownloads(packages, {alpha});
    packages.start(&observer_);
    listener_.firstProgress.wait();
  }
  EXPECT_EQ(listener_.events(), std::vector<std::string>{"started alpha"});
  EXPECT_EQ(downloadFolderNames(), std::vector<std::string>{});
  EXPECT_EQ(requestsFor(server_, "/alpha.pkg"), 1u);
}

TEST_F(WebPackagesTest, ResetEmptiesForTheNextDownload) {
  server_.serveBytes("/beta.pkg", "beta");
  auto alpha = endlessFeature("alpha", "/alpha.pkg");
  auto beta = feature("beta", "beta");
  WebPackages packages(controller(), listener_);
  prepareDownloads(packages, {alpha});
  packages.start(&observer_);
  listener_.firstProgress.wait();

  // Stops the running download without "aborted" or "all", so ended is still unset and the wait
  // below ends only with beta.
  packages.reset();
  EXPECT_EQ(packages.count(), 0u);
  EXPECT_EQ(packages.total(), 0u);
  // Beta has no source in the registry: add takes address, size and path as given. For the same
  // reason its file is called "beta", without the prefix that prepare puts before a name.
  ASSERT_TRUE(packages.add(beta, text(server_.url("/beta.pkg")), 4, downloadPath("beta")));
  packages.start(&observer_);
  listener_.ended.wait();
  EXPECT_EQ(listener_.events(), (std::vector<std::string>{"started alpha", "started beta",
                                                          completed("beta", "beta"), "all"}));
}

// The same packages from Python's http.server and from the test server.
TEST_F(WebPackagesTest, PythonServerGivesTheSameFiles) {
  const std::filesystem::path folder = deviceFolder() / "served";
  std::filesystem::create_directories(folder);
  const std::string alphaBody = patternBytes(100000);
  const std::string betaBody = patternBytes(10);
  std::ofstream(folder / "alpha.pkg", std::ios::binary) << alphaBody;
  std::ofstream(folder / "beta.pkg", std::ios::binary) << betaBody;
  // The shell's command -v fails when python3 is not found; the test is then skipped instead of
  // failing on hosts without it.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is missing: the check against Python's http.server did not run";
  }
  testsupport::PythonHttpServer python(folder, deviceFolder());
  ASSERT_NE(python.port(), 0) << "python3 -m http.server did not start";
  server_.serveFolder(folder);

  std::vector<std::string> files;
  for (const std::string& base : {python.url(""), server_.url("")}) {
    SCOPED_TRACE(base);
    // A new listener for each pass, since the ended flag of the one before is already set and
    // would let the wait return at once.
    RecordingListener listener;
    WebPackages packages(controller(), listener);
    ASSERT_TRUE(packages.add(feature("alpha", alphaBody), text(base + "/alpha.pkg"),
                             alphaBody.size(), downloadPath("alpha")));
    ASSERT_TRUE(packages.add(feature("beta", betaBody), text(base + "/beta.pkg"), betaBody.size(),
                             downloadPath("beta")));
    ASSERT_TRUE(packages.checkPresence());
    // Runs without an observer; the listener alone tells the end.
    packages.start(nullptr);
    listener.ended.wait();
    EXPECT_EQ(listener.events().back(), "all");
    files.push_back(readHostFile(hostPath(downloadPath("alpha"))) +
                    readHostFile(hostPath(downloadPath("beta"))));
    // Both passes use the same paths. Removing the files makes sure the second pass reads what the
    // test server sent and not what the first pass left.
    std::filesystem::remove(hostPath(downloadPath("alpha")));
    std::filesystem::remove(hostPath(downloadPath("beta")));
  }
  // The first result is held against the original bodies, 100010 bytes together, so two servers
  // failing in the same way would not pass as equal.
  EXPECT_EQ(files[0], alphaBody + betaBody);
  EXPECT_EQ(files[1], files[0]);
}

}  // namespace
}  // namespace instlogic
