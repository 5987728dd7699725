// Whole runs whose packages come from an update server (the local test
// server): a web installer's feature, a package that is missing, a cancel
// during a download, and the download of a newer installer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/InstallRunFixture.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PythonHttpServer.h"
#include "testsupport/TextConversion.h"

namespace {

using instlogic::testing::Flag;
using instlogic::testing::sha1Hex;
using testsupport::Bytes;
using testsupport::RunFeature;
using testsupport::text;
using zelutils::CowString;

constexpr const char16_t* kTarget = u"\\Program Files\\Test Program";

// "Local" comes from the payload, "Online" from the server only.
const std::vector<RunFeature> kFeatures = {
    {"Local", {{u"local.txt", Bytes(300, 4)}}},
    {"Online", {{u"online.bin", Bytes(5000, 6)}, {u"sub\\more.txt", Bytes(20, 8)}}, false},
};

// Tells the test when the run waits for its downloads.
class WaitingObserver final : public testsupport::RecordingObserver {
 public:
  using RecordingObserver::RecordingObserver;
  void waitingForDownloads(bool waiting) override {
    RecordingObserver::waitingForDownloads(waiting);
    if (waiting) waiting_.set();
  }
  Flag waiting_;
};

// The run's end reports (finished and failed). The download worker may
// still report the end of the downloads after them, so they need not come
// last.
std::vector<std::u16string> endsOf(const testsupport::RecordingObserver& observer) {
  std::vector<std::u16string> ends = observer.callsOf(u"finished");
  for (const std::u16string& failed : observer.callsOf(u"failed")) ends.push_back(failed);
  return ends;
}

using Ends = std::vector<std::u16string>;

class WebDownloadRunTest : public testsupport::InstallRunFixture {
 protected:
  // Prepares kFeatures with "Online" at the address, of its package's size
  // unless another is given.
  void prepareOnline(const std::string& url, std::uint64_t size = 0) {
    preparePayload(kFeatures);
    const Bytes package = testsupport::packedPackageOf(kFeatures[1]);
    body_.assign(package.begin(), package.end());
    const auto online = controller().getFeatureRoot()->subFeature(1);
    online->setDigest(text(sha1Hex(body_)));
    online->setCompressedSize(static_cast<std::int64_t>(body_.size()));
    controller().getPackageRegistry()->addSource(*online, instlogic::PackageSourceServer, text(url),
                                                 size != 0 ? size : body_.size());
  }

  bool exists(const CowString& path) { return platform()->exists(path, nullptr); }
  Bytes contentOf(const CowString& path) {
    Bytes bytes;
    platform::readWholeFile(*platform(), bytes, path);
    return bytes;
  }
  // The names in the download folder.
  std::vector<std::u16string> downloadFolderNames() {
    std::vector<std::u16string> names;
    std::unique_ptr<platform::FileFinder> finder;
    if (!platform()->findFiles(controller().getTempFolder(), finder)) return names;
    CowString name;
    do {
      finder->name(name);
      if (name != u"." && name != u"..") names.emplace_back(name.view());
    } while (finder->next());
    return names;
  }

  // The host paths of the files below a host folder, relative to it.
  static std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
      if (entry.is_regular_file())
        files.push_back(entry.path().lexically_relative(folder).string());
    }
    return files;
  }

  testsupport::LocalHttpServer server_;
  std::string body_;
};

TEST_F(WebDownloadRunTest, FeatureOfAWebInstallerIsDownloadedAndInstalled) {
  prepareOnline(server_.url("/Online.pkg"));
  server_.serveBytes("/Online.pkg", body_);
  instlogic::InstallationProcess& process = makeProcess();
  EXPECT_TRUE(process.hasPlannedDownloads());
  ASSERT_EQ(process.getFeaturesToInstall().size(), 1u) << "the online one is downloaded";
  run();

  EXPECT_EQ(process.getState(), instlogic::RunStateDone);
  EXPECT_EQ(endsOf(observer()), Ends{u"finished()"});
  EXPECT_EQ(contentOf(platform::joinPath(kTarget, u"local.txt")), Bytes(300, 4));
  EXPECT_EQ(contentOf(platform::joinPath(kTarget, u"online.bin")), Bytes(5000, 6));
  EXPECT_EQ(contentOf(platform::joinPath(kTarget, u"sub\\more.txt")), Bytes(20, 8));
  EXPECT_TRUE(downloadFolderNames().empty()) << "the package file goes once installed";
  const std::string digits = std::to_string(body_.size());
  const std::u16string size(digits.begin(), digits.end());
  EXPECT_EQ(observer().callsOf(u"downloadTotal"),
            std::vector<std::u16string>{u"downloadTotal(" + size + u")"});
  EXPECT_EQ(observer().callsOf(u"downloadItemProgress").back(),
            u"downloadItemProgress(Online, " + size + u")");
  EXPECT_EQ(observer().callsOf(u"checkingPackages").size(), 1u);
}

TEST_F(WebDownloadRunTest, PythonServerInstallsTheSameFiles) {
  const std::filesystem::path folder = deviceFolder() / "served";
  std::filesystem::create_directories(folder);
  const Bytes package = testsupport::packedPackageOf(kFeatures[1]);
  std::ofstream(folder / "Online.pkg", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()),
             static_cast<std::streamsize>(package.size()));
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is missing: the check against Python's http.server did not run";
  }
  testsupport::PythonHttpServer python(folder, deviceFolder());
  ASSERT_NE(python.port(), 0) << "python3 -m http.server did not start";
  server_.serveFolder(folder);

  std::vector<Bytes> installed;
  for (const std::string& url : {python.url("/Online.pkg"), server_.url("/Online.pkg")}) {
    SCOPED_TRACE(url);
    makeRunController();
    prepareOnline(url);
    run();
    EXPECT_EQ(endsOf(observer()), Ends{u"finished()"});
    installed.push_back(contentOf(platform::joinPath(kTarget, u"online.bin")));
    const Bytes more = contentOf(platform::joinPath(kTarget, u"sub\\more.txt"));
    installed.back().insert(installed.back().end(), more.begin(), more.end());
    ASSERT_TRUE(platform::deleteTree(*platform(), kTarget));
  }
  EXPECT_EQ(installed[0].size(), 5020u);
  EXPECT_EQ(installed[1], installed[0]);
  EXPECT_EQ(python.loggedRequests("/Online.pkg"), 1u);
}

TEST_F(WebDownloadRunTest, MissingPackageFailsTheRunBeforeAnythingIsRemoved) {
  prepareOnline(server_.url("/missing.pkg"));
  testsupport::LogCapture log;
  run();

  EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
  EXPECT_EQ(endsOf(observer()), Ends{u"failed(1)"});
  EXPECT_TRUE(observer().callsOf(u"removingFeatures").empty());
  EXPECT_TRUE(observer().callsOf(u"installStarted").empty());
  EXPECT_FALSE(exists(platform::joinPath(kTarget, u"local.txt")));
  const std::vector<std::u16string> lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.find(u"/missing.pkg is not present") != std::u16string::npos;
  }));
  EXPECT_EQ(instlogic::testing::requestsFor(server_, "/missing.pkg"), 0u) << "only asked for";
}

TEST_F(WebDownloadRunTest, CancelDuringADownloadEndsTheRun) {
  // Announced with its size for the presence check; the body then comes
  // for as long as the download runs.
  constexpr std::uint64_t kAnnounced = 100000000;
  prepareOnline(server_.url("/Online.pkg"), kAnnounced);
  testsupport::RawHttpScript slow;
  slow.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kAnnounced) +
                        "\r\nConnection: close\r\n\r\n"});
  slow.steps.push_back({std::string(1000, 'x'), std::chrono::milliseconds(1), 0});
  server_.serveRaw("/Online.pkg", slow);
  WaitingObserver observer(&controller());
  instlogic::InstallationProcess process(controller(), controller().getPayloadArchive(), &observer);
  process.startInstallation();
  observer.waiting_.wait();
  process.requestCancel();
  process.confirmCancel();
  process.waitForEnd();

  EXPECT_EQ(process.getState(), instlogic::RunStateCancelled);
  EXPECT_EQ(endsOf(observer), Ends{u"failed(3)"});
  EXPECT_TRUE(downloadFolderNames().empty()) << "no cut package stays";
}

// A server that sends more than the package's stated size, though its HEAD
// answer states that size: a body that goes on past it, or a Content-Length
// far above it. The download is refused at its first chunk, so the run
// fails without writing the bytes, nothing of the package stays in the
// temporary folder, and the log names the package.
TEST_F(WebDownloadRunTest, APackageLargerThanStatedIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string headers;
    const char16_t* logged;
  };
  const std::vector<Case> cases = {
      {"a body past the stated size", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
       u" goes beyond "},
      {"a Content-Length above it",
       "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\nConnection: close\r\n\r\n",
       u" announces 9223372036854775807 bytes, more than "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeRunController();
    prepareOnline(server_.url("/Online.pkg"));
    testsupport::HttpResponse head;
    head.body = body_;
    server_.serveHead("/Online.pkg", head);
    // Far more than the package, yet with an end: a download that is not
    // held to the stated size writes all of it and fails only at its digest.
    testsupport::RawHttpScript oversized;
    oversized.steps.push_back({c.headers});
    oversized.steps.push_back({std::string(64 * 1024, '\0'), std::chrono::milliseconds(0), 64});
    server_.serveRaw("/Online.pkg", oversized);
    const std::size_t requestsBefore = instlogic::testing::requestsFor(server_, "/Online.pkg");
    testsupport::LogCapture log;
    run();

    EXPECT_EQ(process().getState(), instlogic::RunStateFailed);
    EXPECT_EQ(instlogic::testing::requestsFor(server_, "/Online.pkg"), requestsBefore + 1);
    EXPECT_TRUE(observer().callsOf(u"downloadItemProgress").empty()) << "no byte was taken";
    EXPECT_EQ(filesBelow(deviceFsRoot() / "Temp"), std::vector<std::string>{});
    const std::u16string url(text(server_.url("/Online.pkg")).view());
    const std::vector<std::u16string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
      return line.find(u"The download of " + url + c.logged) != std::u16string::npos;
    })) << c.name;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::u16string& line) {
      return line == u"<--- Download of file at " + url + u" returned 4";
    }));
  }
}

TEST_F(WebDownloadRunTest, NewVersionRunStoresTheNewerInstaller) {
  const std::string installer = instlogic::testing::patternBytes(40000);
  server_.serveBytes("/Setup_2.0.exe", installer);
  const CowString path = u"\\Temp\\new_setup.exe";
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Temp"));
  struct Case {
    const char* target;
    const char16_t* end;
  };
  // A newer installer that did not arrive is a failure, not a success.
  for (const Case& c : {Case{"/gone.exe", u"failed(1)"}, Case{"/Setup_2.0.exe", u"finished()"}}) {
    SCOPED_TRACE(c.target);
    makeRunController();
    preparePayload(kFeatures, instlogic::WizardModeNewVersion);
    controller().setNewInstallerUrl(text(server_.url(c.target)));
    controller().setNewInstallerSize(static_cast<std::uint32_t>(installer.size()));
    controller().setNewInstallerPath(path);
    run();
    EXPECT_EQ(endsOf(observer()), Ends{c.end});
    EXPECT_EQ(controller().hasMadeChanges(), exists(path));
  }
  EXPECT_EQ(contentOf(path), Bytes(installer.begin(), installer.end()));
}

}  // namespace
