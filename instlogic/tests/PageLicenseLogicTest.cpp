/*
 * Checks the licence page's logic against a real controller, with packages built in memory and
 * downloads taken from a local HTTP server. The fixture hangs one licence feature under the EULA
 * feature, and the tests give it package sources or a digest before they call the logic, because
 * both are looked up through that feature. Download outcomes reach the tests through a recording
 * listener that they can wait on. The cases cover where the text comes from, how downloads
 * succeed, fail, get stopped or end with their owner, and how acceptance opens the way to the next
 * page.
 */
#include "instlogic/wizard/PageLicenseLogic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/tests/AnsweringQuestions.h"
#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/web/DataSink.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::utf8;
using zelutils::CowString;

// A licence package as the build packs it: one file, LZMA-packed.
Bytes packedLicence(const std::string& text) {
  // The text goes through c_str(), so a licence used here ends at its first NUL.
  testsupport::PackageBuilder builder;
  const auto top = builder.folder(testsupport::PackageBuilder::kTopLevel, u"<TARGETDIR>");
  builder.file(top, u"License.txt", testsupport::bytesOf(text.c_str()));
  return testsupport::lzmaCompress(builder.build());
}

// Copies byte for byte. The server's body and the digest input are both made this way, so they
// describe the same packed bytes.
std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Stores callbacks under a lock, so a test can read them while a download is still reporting. Once
// waitForDone() returns, results() holds at least one entry.
class RecordingListener : public LicenceDownloadListener {
 public:
  void downloadProgress(std::uint64_t bytes) override {
    std::lock_guard lock(mutex_);
    progress_.push_back(bytes);
  }
  // The result is stored and the lock released before the flag is set; a woken waiter would
  // otherwise find an empty list or a held mutex.
  void downloadDone(int result) override {
    {
      std::lock_guard lock(mutex_);
      results_.push_back(result);
    }
    done_.set();
  }
  void waitForDone() { done_.wait(); }
  // Returns a copy, since a reference would be read after the lock is gone.
  std::vector<int> results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::uint64_t> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> progress_;
  std::vector<int> results_;
  // Nothing here resets the flag, so each download that is waited for needs a listener of its own.
  testing::Flag done_;
};

// Counts how often the confirmation is asked and replies with a preset answer; the default refuses
// to stop.
class StopQuestions : public testing::AnsweringQuestions {
 public:
  bool confirmStopEulaDownload() override {
    ++asked;
    return answer;
  }
  int asked = 0;
  bool answer = false;
};

class PageLicenseLogicTest : public testsupport::ControllerTest {
 protected:
  // Uses EXPECT_TRUE because the ASSERT macros return from the function, which a constructor does
  // not allow. The feature added to the tree is the same object as licence_, so later changes to
  // its digest are seen by the controller.
  PageLicenseLogicTest() {
    testsupport::InstallDataSpec spec;
    spec.features = {"Main"};
    EXPECT_TRUE(loadInstallData(spec));
    const std::shared_ptr<core::Feature> licences = controller().getInstallData().eulaFeature();
    licence_ = std::make_shared<core::Feature>();
    licence_->setName(u"English");
    licence_->setLocaleId(1033);
    licences->addSubFeature(licence_);
  }

  // The priority also tells the kind of source: the same location text is an address, a file path
  // or a payload entry depending on it.
  void addSource(std::int32_t priority, const std::string& location) {
    controller().getPackageRegistry()->addSource(*licence_, priority, testsupport::text(location),
                                                 0);
  }

  bool licenceFileLeft() {
    return platform()->exists(
        platform::joinPath(controller().getTempFolder(), PageLicenseLogic::kDownloadFileName),
        nullptr);
  }

  // Downloads from the target with the licence's digest; the result.
  int download(PageLicenseLogic& logic, const std::string& url) {
    // The listener is local, so the call has to wait for the end of the download. Waiting also
    // guarantees that front() has an entry to return; the size check catches a second report.
    RecordingListener listener;
    logic.setDownloadListener(&listener);
    logic.startLicenceDownload(testsupport::text(url));
    listener.waitForDone();
    // The logic outlives this call and must not keep a pointer to the local listener.
    logic.setDownloadListener(nullptr);
    EXPECT_EQ(listener.results().size(), 1u);
    return listener.results().front();
  }

  std::shared_ptr<core::Feature> licence_;
};

TEST_F(PageLicenseLogicTest, TheFirstSourceDecidesWhereTheTextComes) {
  const Bytes packed = packedLicence("from the file");
  ASSERT_TRUE(platform::writeWholeFile(*platform(), packed, u"\\eula.pkg"));
  ASSERT_TRUE(loadPayload(testsupport::PayloadBuilder().add(
      u"ExtraData/EULA/English",
      [] {
        // Not compressed here, unlike in packedLicence(), because the payload builder is told to
        // pack the entry with LZMA itself.
        testsupport::PackageBuilder builder;
        const auto top = builder.folder(testsupport::PackageBuilder::kTopLevel, u"<TARGETDIR>");
        builder.file(top, u"License.txt", testsupport::bytesOf("from the payload"));
        return builder.build();
      }(),
      testsupport::Packing::Lzma)));

  struct Case {
    const char* name;
    std::int32_t priority;  // 0: no source
    const char* location;
    bool needsDownload;
    const char* text;
  };
  const Case cases[] = {
      {"no source", 0, "", false, ""},
      {"an address", PackageSourceServer, "http://example.invalid/eula.pkg", true, ""},
      {"a package file", PackageSourceFile, "\\eula.pkg", false, "from the file"},
      {"the payload", PackageSourcePayloadEntry, "ExtraData/EULA/English", false,
       "from the payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one licence feature, so the source of the previous case has to go first.
    controller().getPackageRegistry()->removeSources(*licence_);
    if (c.priority != 0) addSource(c.priority, c.location);
    PageLicenseLogic logic(controller());
    CowString url;
    EXPECT_EQ(logic.loadLicenceText(url), c.needsDownload);
    EXPECT_EQ(logic.needsDownload(), c.needsDownload);
    // The address is handed out only when a download is needed; a text found locally leaves it
    // empty.
    EXPECT_EQ(utf8(url), c.needsDownload ? std::string(c.location) : "");
    EXPECT_EQ(utf8(logic.getLicenceText()), c.text);
  }

  // Without a licence element for the language there is nothing to load.
  controller().getInstallData().eulaFeature()->removeSubFeature(licence_);
  PageLicenseLogic logic(controller());
  CowString url;
  EXPECT_FALSE(logic.loadLicenceText(url));
}

TEST_F(PageLicenseLogicTest, DownloadedLicenceBecomesTheTextAndLeavesNoFile) {
  const Bytes packed = packedLicence("Licence terms");
  testsupport::LocalHttpServer server;
  server.serveBytes("/eula.pkg", asString(packed));
  // The digest is the SHA-1 of the packed bytes as served, not of the licence text inside, and
  // must be set before the download starts.
  licence_->setDigest(testsupport::text(testing::sha1Hex(asString(packed))));

  PageLicenseLogic logic(controller());
  RecordingListener listener;
  logic.setDownloadListener(&listener);
  logic.startLicenceDownload(testsupport::text(server.url("/eula.pkg")));
  listener.waitForDone();
  EXPECT_EQ(listener.results(), std::vector<int>{kDownloadOk});
  ASSERT_FALSE(listener.progress().empty());
  // Progress counts packed bytes, and the first report must already cover the whole of this small
  // body.
  EXPECT_EQ(listener.progress().front(), packed.size());
  EXPECT_EQ(utf8(logic.getLicenceText()), "Licence terms");
  EXPECT_FALSE(licenceFileLeft());
  // Nothing runs any more: stopping asks nothing.
  EXPECT_TRUE(logic.stopLicenceDownload(false));
}

TEST_F(PageLicenseLogicTest, FailedDownloadsKeepTheTextAndLeaveNoFile) {
  const Bytes packed = packedLicence("Licence terms");
  testsupport::LocalHttpServer server;
  server.serveBytes("/eula.pkg", asString(packed));
  // A size far beyond any memory, announced for a short body: nothing of it
  // is reserved, and the body's size does not match.
  testsupport::RawHttpScript huge;
  // Announces 10^15 bytes but sends just the packed licence and closes, so the body ends far short
  // of its announced length.
  huge.steps.push_back(
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\nConnection: close\r\n\r\n" +
       asString(packed)});
  server.serveRaw("/huge.pkg", huge);

  struct Case {
    const char* name;
    const char* target;
    bool rightDigest;
    int result;
  };
  // A body that arrives but does not fit its digest or announced length counts as a failed
  // transfer; a path the server does not know already fails at the send step.
  const Case cases[] = {
      {"wrong digest", "/eula.pkg", false, kDownloadTransferFailed},
      {"not found", "/missing.pkg", true, kDownloadSendFailed},
      {"announced size far too large", "/huge.pkg", true, kDownloadTransferFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other two cases get the digest of the real package, so their failure has to come from
    // the response itself.
    licence_->setDigest(c.rightDigest ? testsupport::text(testing::sha1Hex(asString(packed)))
                                      : CowString(u"0000000000000000000000000000000000000000"));
    PageLicenseLogic logic(controller());
    EXPECT_EQ(download(logic, server.url(c.target)), c.result);
    EXPECT_EQ(utf8(logic.getLicenceText()), "");
    EXPECT_FALSE(licenceFileLeft());
  }
}

TEST_F(PageLicenseLogicTest, StoppingAsksUnlessConfirmedAndEndsTheDownloadOnce) {
  testsupport::LocalHttpServer server;
  // The body never ends, so the download is sure to be running when the stop calls come.
  server.serveRaw("/slow.pkg", testing::endlessBody());
  auto questions = std::make_shared<StopQuestions>();
  controller().setMessageSink(questions);

  PageLicenseLogic logic(controller());
  // Destroyed before the logic, which still points to it, so the download has to be over by the
  // end of the test.
  RecordingListener listener;
  logic.setDownloadListener(&listener);
  logic.startLicenceDownload(testsupport::text(server.url("/slow.pkg")));

  // With false the user is asked first. The preset answer is no, so the call reports failure and
  // the download goes on without a result.
  EXPECT_FALSE(logic.stopLicenceDownload(false));
  EXPECT_EQ(questions->asked, 1);
  EXPECT_TRUE(listener.results().empty());

  // With true the question is skipped. The cancelled result is checked without waiting, so it must
  // be delivered before the call returns.
  EXPECT_TRUE(logic.stopLicenceDownload(true));
  EXPECT_EQ(questions->asked, 1);
  EXPECT_EQ(listener.results(), std::vector<int>{kDownloadCancelled});
  // The job is gone: a second stop finds nothing to stop.
  EXPECT_TRUE(logic.stopLicenceDownload(false));
  EXPECT_EQ(questions->asked, 1);
  EXPECT_EQ(listener.results(), std::vector<int>{kDownloadCancelled});
}

TEST_F(PageLicenseLogicTest, DestroyingTheLogicEndsItsDownloadQuietly) {
  testsupport::LocalHttpServer server;
  server.serveRaw("/slow.pkg", testing::endlessBody());
  // Declared outside the block so that it outlives the logic and can show that the destructor
  // ended the download without calling downloadDone().
  RecordingListener listener;
  {
    PageLicenseLogic logic(controller());
    logic.setDownloadListener(&listener);
    logic.startLicenceDownload(testsupport::text(server.url("/slow.pkg")));
  }
  EXPECT_TRUE(listener.results().empty());
}

// Next stays closed until the licence is accepted and closes again on decline, while Back is open
// from the start.
TEST_F(PageLicenseLogicTest, AcceptanceDecidesNextAndUnattendedRunsAccept) {
  PageLicenseLogic logic(controller());
  EXPECT_FALSE(logic.onNext());
  EXPECT_TRUE(logic.onBack());
  logic.acceptLicence();
  EXPECT_EQ(controller().getLicense(), licence_);
  EXPECT_TRUE(logic.onNext());
  logic.declineLicence();
  EXPECT_FALSE(logic.onNext());

  // The unattended step accepts by itself, even straight after a decline.
  EXPECT_TRUE(logic.onAutoNext());
  EXPECT_EQ(controller().getLicense(), licence_);
  // No text was ever loaded: accepting does not depend on it.
  EXPECT_TRUE(logic.getLicenceText().isEmpty());
}

}  // namespace
}  // namespace instlogic
