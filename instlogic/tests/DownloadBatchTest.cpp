/*
 * Tests a batch that downloads several files and shows them to one receiver as a single stream
 * with one start, progress and one end. Files come from a local HTTP server and land in a folder
 * of the simulated device, which is read back through its host path. The receiver's calls can come
 * from other threads, so a test waits for the receiver's ended flag before it compares the
 * recorded events. The cases cover success, a wrong digest, an item that ends during the start and
 * a cancel.
 */
#include "instlogic/web/DownloadBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/web/DownloadManager.h"
#include "shim/kernel/Device.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testing::endlessBody;
using testing::Flag;
using testing::patternBytes;
using testing::sha1Hex;
using testsupport::HttpResponse;
using testsupport::text;
using zelutils::CowString;

// The receiver of a batch: "start N", "progress N" (with a null data
// pointer), "done R".
class RecordingReceiver : public DataSink {
 public:
  void onStart(const std::shared_ptr<DownloadJob>&, std::uint64_t total) override {
    record("start " + std::to_string(total));
  }
  void onBegin(const std::shared_ptr<DownloadJob>&) override { record("begin"); }
  bool onProgress(const std::shared_ptr<DownloadJob>&, std::uint64_t count,
                  const std::uint8_t* bytes) override {
    record("progress " + std::to_string(count) + (bytes == nullptr ? "" : " with data"));
    return true;
  }
  void onDone(const std::shared_ptr<DownloadJob>&, int result, bool&) override {
    record("done " + std::to_string(result));
    // Set after the event is recorded, so a test that has waited for the flag also finds "done" in
    // the list.
    ended.set();
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  Flag ended;

 protected:
  void record(std::string event) {
    // Events can be recorded on a download thread while the test reads them, so both sides take
    // the lock, and events() returns a copy.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// Fixture with an empty target folder, a server and a download manager. platform_ is initialised
// in its declaration, so it can already be used in the constructor body to create the folder.
class DownloadBatchTest : public testsupport::DeviceTest {
 protected:
  DownloadBatchTest() { platform_->createDirectory(u"\\lang"); }

  static CowString target(const std::string& name) { return text("\\lang\\" + name); }

  static std::filesystem::path hostPath(const std::string& name) {
    return shim::hostPathOf(target(name).view());
  }

  static std::string readHostFile(const std::string& name) {
    std::ifstream in(hostPath(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // difference in content.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    // "x" need not exist; it just serves to get from a file path to the folder that holds it.
    for (const auto& entry : std::filesystem::directory_iterator(hostPath("x").parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<platform::PlatformAccess> platform_ =
      std::make_shared<testsupport::DevicePlatformAccess>();
  testsupport::LocalHttpServer server_;
  DownloadManager manager_;
  RecordingReceiver receiver_;
};

TEST_F(DownloadBatchTest, ThreeFilesAsOneStream) {
  const std::string de = patternBytes(30000);
  const std::string fr = "[Cancel]\n[Annuler]\n";
  const std::string it = patternBytes(500);
  server_.serveBytes("/de.lng", de);
  server_.serve("/fr.lng", [&] {
    HttpResponse response;  // no Content-Length: onStart never comes
    response.framing = HttpResponse::Framing::Close;
    response.body = fr;
    return response;
  }());
  server_.serveBytes("/it.lng", it);
  struct Case {
    bool badDigestLast;
    std::vector<std::string> events;
    std::vector<std::string> files;
  };
  // Each file counts as 10240 whatever its real size, so three files give 30720, and the progress
  // comes in steps of 10240 as files finish. With a wrong digest the third file adds no progress,
  // the stream ends with 3, and the file is not kept while the two before it are.
  const Case cases[] = {
      {false,
       {"start 30720", "progress 10240", "progress 10240", "progress 10240", "done 0"},
       {"de.lng", "fr.lng", "it.lng"}},
      {true, {"start 30720", "progress 10240", "progress 10240", "done 3"}, {"de.lng", "fr.lng"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badDigestLast);
    // The folder is emptied first: an it.lng left by the first case would spoil the second, which
    // expects it to be absent.
    for (const auto& entry : std::filesystem::directory_iterator(hostPath("x").parent_path())) {
      std::filesystem::remove(entry.path());
    }
    RecordingReceiver receiver;
    DownloadBatch batch(manager_, receiver, platform_);
    batch.add(target("de.lng"), 1031, text(sha1Hex(de)), text(server_.url("/de.lng")));
    batch.add(target("fr.lng"), 1036, text(sha1Hex(fr)), text(server_.url("/fr.lng")));
    // The digest of other content makes the check of this last file fail, after the first two have
    // gone through.
    batch.add(target("it.lng"), 1040, text(c.badDigestLast ? sha1Hex("other") : sha1Hex(it)),
              text(server_.url("/it.lng")));
    EXPECT_EQ(batch.count(), 3u);
    EXPECT_EQ(batch.item(1)->languageId(), 1036);
    batch.start();
    receiver.ended.wait();
    batch.clear();
    EXPECT_EQ(batch.count(), 0u);

    EXPECT_EQ(receiver.events(), c.events);
    EXPECT_EQ(folderNames(), c.files);
    EXPECT_EQ(readHostFile("de.lng"), de);
    EXPECT_EQ(readHostFile("fr.lng"), fr);
  }
}

TEST_F(DownloadBatchTest, StreamIsAnnouncedBeforeAnItemEnds) {
  // Another owner's endless job keeps the worker busy: the items stay queued
  // and the test ends the first one itself, from a second thread, while
  // start is announcing the stream.
  server_.serveRaw("/endless", endlessBody());
  RecordingReceiver blocker;
  std::shared_ptr<DownloadJob> blockerJob;
  manager_.enqueue(text(server_.url("/endless")), {}, 8000, &blocker, blockerJob);

  class SlowStartReceiver final : public RecordingReceiver {
   public:
    std::function<void(const std::shared_ptr<DownloadJob>&)> duringStart;
    void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override {
      // Runs before "start" is recorded. If the item's end did not wait for the batch, its
      // progress would come first in the list and the comparison would fail.
      duringStart(job);
      RecordingReceiver::onStart(job, total);
    }
  } receiver;

  DownloadBatch batch(manager_, receiver, platform_);
  batch.add(target("a.lng"), 1031, {}, text(server_.url("/a.lng")));
  batch.add(target("b.lng"), 1036, {}, text(server_.url("/b.lng")));
  const std::shared_ptr<BatchItem> first = batch.item(0);
  std::thread itemEnd;
  std::atomic<bool> ending{false};
  // The batch's lock is held here: the item's end must wait for it.
  receiver.duringStart = [&](const std::shared_ptr<DownloadJob>& job) {
    // The job is captured by value so that the thread keeps it alive; the reference passed to
    // onStart need not outlast that call.
    itemEnd = std::thread([&, job] {
      const std::string bytes = "translations";
      first->onBegin(job);
      first->onProgress(job, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
      // Set before onDone, because onDone blocks until the batch lets go of its lock. Set after
      // it, the loop below would wait for ever.
      ending = true;
      bool retry = false;
      first->onDone(job, kDownloadOk, retry);
    });
    // Give the item's end every chance to overtake the announcement.
    while (!ending) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  };
  batch.start();
  // The thread is joined once start has returned. Joining it inside onStart would deadlock, as the
  // lock it waits for is held there. It also has to be done before the cancel, so that the first
  // item counts as finished.
  itemEnd.join();
  batch.cancel();
  receiver.ended.wait();

  // Two items make 20480, the first one adds its 10240, and the cancel ends the rest with 5. The
  // size of the text written, 12 bytes, plays no part in these numbers.
  EXPECT_EQ(receiver.events(),
            (std::vector<std::string>{"start 20480", "progress 10240", "done 5"}));
  EXPECT_EQ(readHostFile("a.lng"), "translations");
  manager_.cancelJob(blockerJob);
  // The blocker is a local object that the job still reports to, so the job must have ended before
  // the test returns.
  manager_.waitForJobEnd(blockerJob);
}

TEST_F(DownloadBatchTest, CancelEndsTheStreamOnce) {
  server_.serveRaw("/endless.lng", endlessBody());
  server_.serveBytes("/b.lng", "b");
  DownloadBatch batch(manager_, receiver_, platform_);
  batch.add(target("a.lng"), 1031, {}, text(server_.url("/endless.lng")));
  batch.add(target("b.lng"), 1036, {}, text(server_.url("/b.lng")));
  batch.start();
  // The first file has no end, so the batch cannot finish by itself before the cancel, and the
  // second one cannot add progress.
  batch.cancel();
  receiver_.ended.wait();
  // Two items are cancelled, but the receiver is told just once.
  EXPECT_EQ(receiver_.events(), (std::vector<std::string>{"start 20480", "done 5"}));
  batch.clear();
  // Nothing of the partly loaded first file may stay in the folder.
  EXPECT_EQ(folderNames(), std::vector<std::string>{});
}

}  // namespace
}  // namespace instlogic
