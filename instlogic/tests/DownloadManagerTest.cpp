/*
 * Drives the download manager and its file sink through real HTTP exchanges with local servers and
 * checks the outcome from the sink's side. The manager calls the sink from its worker thread, or
 * from the thread that cancels, and a recording sink turns those calls into strings that the tests
 * compare. Sinks are passed as raw pointers, so a sink has to outlive its job: tests either wait
 * for the job's end or declare the sink outside the manager's scope. Later tests write through the
 * file sink into a device folder and check that a failed download leaves it as it was. The last
 * one destroys a controller while its manager is busy.
 */
#include "instlogic/web/DownloadManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instlogic/tests/DownloadTestHelpers.h"
#include "instlogic/web/DownloadFileSink.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PythonHttpServer.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "zelutils/formats/Digests.h"

namespace instlogic {
namespace {

using testing::endlessBody;
using testing::Flag;
using testing::patternBytes;
using testing::requestsFor;
using testing::sha1Hex;
using testsupport::HttpResponse;
using testsupport::LocalHttpServer;
using testsupport::LogCapture;
using testsupport::RawHttpScript;
using zelutils::CowString;

// Each byte becomes one UTF-16 unit without any decoding, so this suits ASCII text only, which
// covers the URLs, digests and paths used here.
CowString wide(const std::string& text) {
  const std::u16string chars(text.begin(), text.end());
  return CowString(chars.data(), static_cast<int>(chars.size()));
}

// A sink that records its calls ("start N", "begin", "data N" for a run of
// chunks, "done R") and can refuse a chunk, ask for retries and hold the
// worker in onBegin or onDone until the test releases it.
class RecordingDataSink final : public DataSink {
 public:
  // Zero refuses nothing: the counter is already at least 1 when onProgress compares it.
  int refuseChunk = 0;  // the chunk (1 is the first) that onProgress refuses
  int retries = 0;      // how many onDone calls ask for a retry
  // The hold flags belong to the test and must outlive the callbacks that wait on them; null means
  // the callback doesn't pause.
  Flag* holdBegin = nullptr;
  Flag* holdDone = nullptr;
  // Stays set after the first chunk, so a test that waits late still gets through.
  Flag firstChunk;
  // These two bracket the pause in onDone: entered is set before the wait on holdDone, finished
  // after it.
  Flag doneEntered;
  Flag doneFinished;

  void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override {
    record(job, "start " + std::to_string(total));
  }
  void onBegin(const std::shared_ptr<DownloadJob>& job) override {
    record(job, "begin");
    // The wait comes after record() has released the mutex, so a test can still read the events
    // while the worker is held here.
    if (holdBegin) holdBegin->wait();
  }
  bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                  const std::uint8_t* data) override {
    {
      // The counter, the bytes and the event change under one lock, so a reader never sees a chunk
      // counted but not yet stored.
      std::lock_guard lock(mutex_);
      EXPECT_LE(count, DownloadManager::kMaximumChunk);
      checkJob(job);
      ++chunks_;
      bytes_.append(reinterpret_cast<const char*>(data), count);
      // Consecutive chunks merge into one event, because their sizes vary from run to run: 60000
      // bytes after "data 40000" give "data 100000". substr(5) skips "data ".
      if (!events_.empty() && events_.back().starts_with("data ")) {
        events_.back() = "data " + std::to_string(std::stoull(events_.back().substr(5)) + count);
      } else {
        events_.push_back("data " + std::to_string(count));
      }
    }
    // Set only after the chunk is recorded, so a test woken by the flag finds it in chunks() and
    // events().
    firstChunk.set();
    // chunks() takes the same non-recursive mutex, so this line must stay outside the locked block
    // above or it would deadlock.
    return chunks() != refuseChunk;
  }
  void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) override {
    // The retry flag has to arrive as false on each call, also on the second attempt, so that a
    // sink which leaves it alone gets no retry.
    EXPECT_FALSE(retry);
    record(job, "done " + std::to_string(result));
    {
      std::lock_guard lock(mutex_);
      doneThread_ = std::this_thread::get_id();
      // Counting down is what ends the repetition: with retries = 1 the first onDone asks for
      // another attempt and the second doesn't.
      if (retries > 0) {
        --retries;
        retry = true;
      }
    }
    // By now the result is recorded and the retry request is made, so a test woken here can act
    // between the request and the manager's reaction to it.
    doneEntered.set();
    if (holdDone) holdDone->wait();
    doneFinished.set();
  }

  // Returns a copy made under the lock, so tests may inspect it while the worker keeps adding
  // events.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  int dones() const {
    std::lock_guard lock(mutex_);
    // Counts results of any value, which lets tests demand exactly one result without naming it.
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [](const std::string& e) {
      return e.starts_with("done");
    }));
  }
  std::string bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::thread::id doneThread() const {
    std::lock_guard lock(mutex_);
    return doneThread_;
  }

 private:
  // The caller must hold mutex_. The first callback fixes the job and later ones are compared by
  // address, so each job in a test needs its own sink; a retry keeps the same job.
  void checkJob(const std::shared_ptr<DownloadJob>& job) {
    if (!job_) job_ = job.get();
    EXPECT_EQ(job.get(), job_) << "one sink, one job";
  }
  void record(const std::shared_ptr<DownloadJob>& job, std::string event) {
    std::lock_guard lock(mutex_);
    checkJob(job);
    events_.push_back(std::move(event));
  }

  // Mutable because the const readers lock it too; it guards all the fields below.
  mutable std::mutex mutex_;
  const DownloadJob* job_ = nullptr;
  std::vector<std::string> events_;
  int chunks_ = 0;
  std::string bytes_;
  std::thread::id doneThread_;
};

// Headers and part of the body, then silence.
RawHttpScript stallingBody() {
  RawHttpScript script;
  script.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"});
  // The open connection is the difference from the "/short" script below, which sends the same
  // bytes: there the reader sees the end of the data, here it gets neither data nor an end.
  script.holdOpen = true;
  return script;
}

// Queues one download and blocks until it has ended. enqueue fills in the job handle, and the wait
// is what allows callers to pass a local sink.
std::shared_ptr<DownloadJob> download(DownloadManager& manager, const std::string& url,
                                      DataSink& sink, const std::string& digest = "",
                                      int timeoutMs = 8000) {
  std::shared_ptr<DownloadJob> job;
  manager.enqueue(wide(url), wide(digest), timeoutMs, &sink, job);
  manager.waitForJobEnd(job);
  return job;
}

TEST(DownloadManagerTest, ResultsWithTheSinkCallsAndLogLines) {
  LocalHttpServer server;
  const std::string body = patternBytes(100000);
  server.serveBytes("/file", body);
  // Announces 10 bytes but delivers 3, which must end as a size error and not as a short success.
  server.serveRaw("/short", {{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}}});
  // The end of this body is marked by closing the connection, so no length is known: the expected
  // events have no "start", and no size check can fail.
  server.serve("/unsized", [] {
    HttpResponse response;
    response.framing = HttpResponse::Framing::Close;
    response.body = "hello";
    return response;
  }());
  server.serveRaw("/stall", stallingBody());
  // The digest is right except for its case. The comparison is exact, so this has to fail where
  // the upper-case form passes.
  std::string lowerDigest = sha1Hex(body);
  std::transform(lowerDigest.begin(), lowerDigest.end(), lowerDigest.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });

  struct Case {
    std::string url;
    std::string digest;
    int refuseChunk;
    // Marks the case that needs the fake clock.
    bool stalls;
    // The last event must end in a one-digit result, because the expected log line is derived from
    // that character.
    std::vector<std::string> events;
    std::u16string errorLine;  // empty: none
  };
  const std::string file = server.url("/file");
  const std::vector<std::string> wholeFile = {"start 100000", "begin", "data 100000"};
  // Takes the list by value, so each row adds its own result to a copy and wholeFile stays
  // unchanged.
  auto with = [](std::vector<std::string> events, const std::string& last) {
    events.push_back(last);
    return events;
  };
  // The rows fix the meaning of the results: 0 is success, 1 a connection that could not be set
  // up, 2 a response that isn't OK, 3 a failed read, wrong size or wrong digest, and 4 a chunk
  // refused by the sink. Result 5, for cancelled jobs, is covered by later tests.
  const Case cases[] = {
      {file, "", 0, false, with(wholeFile, "done 0"), u""},
      {file, sha1Hex(body), 0, false, with(wholeFile, "done 0"), u""},
      {file, lowerDigest, 0, false, with(wholeFile, "done 3"), u"********** Bad digest **********"},
      {server.url("/short"),
       "",
       0,
       false,
       {"start 10", "begin", "data 3", "done 3"},
       u"********** Bad file size **********"},
      {server.url("/unsized"), "", 0, false, {"begin", "data 5", "done 0"}, u""},
      {file,
       "",
       2,
       false,
       {"start 100000", "begin", "data " + std::to_string(0), "done 4"},
       u"********** progress.onProgress **********"},
      {"ftp://127.0.0.1/file",
       "",
       0,
       false,
       {"done 1"},
       u"********** Error invoking InternetConnect. Error code is 12005 **********"},
      {server.url("/missing"),
       "",
       0,
       false,
       {"done 2"},
       u"********** Error during parseForHttpResultOk **********"},
      {server.url("/stall"),
       "",
       0,
       true,
       {"start 10", "begin", "data 3", "done 3"},
       u"********** Error invoking InternetQueryDataAvailable. Error code is 12002 **********"},
  };
  // One manager runs all the cases in turn, so a failed job must also leave the worker fit for the
  // next one.
  DownloadManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.digest);
    RecordingDataSink sink;
    sink.refuseChunk = c.refuseChunk;
    testsupport::FakeClock clock;
    // The clock has to be in place before the job is queued and stay until download() returns,
    // since the stalled read happens in between.
    if (c.stalls) clock.install();
    LogCapture log;
    const std::shared_ptr<DownloadJob> job = download(manager, c.url, sink, c.digest);
    clock.uninstall();

    std::vector<std::string> events = sink.events();
    if (c.refuseChunk != 0) {
      // The chunk sizes depend on the network; the refused chunk is the last.
      EXPECT_EQ(sink.chunks(), 2);
      // Start, begin, merged data and done. The size is checked first because the lines below
      // index into the vector.
      ASSERT_EQ(events.size(), 4u);
      EXPECT_GT(std::stoull(events[2].substr(5)), 0u);
      // Once the size is known to be above zero it is replaced by the table's placeholder, so the
      // whole list can be compared in one go.
      events[2] = "data 0";
    } else if (c.digest == lowerDigest) {
      // A bad digest shows only after the full body has been handed over, so a sink can't rely on
      // its data before onDone reports 0.
      EXPECT_EQ(sink.bytes(), body) << "every chunk reached the sink";
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(job->state, kJobDone);

    const std::vector<std::u16string> lines = log.lines();
    // Guards front(), back() and lines[1] below.
    ASSERT_GE(lines.size(), 2u);
    const std::u16string url(wide(c.url).view());
    // Takes the last character of the last event: "done 3" gives "3".
    const std::u16string result(1, static_cast<char16_t>(c.events.back().back()));
    EXPECT_EQ(lines.front(), u"<--- Starting downloading file at " + url);
    EXPECT_EQ(lines.back(), u"<--- Download of file at " + url + u" returned " + result);
    if (c.errorLine.empty()) {
      EXPECT_EQ(lines.size(), 2u);
    } else {
      // Only the second line is compared and the total is left open, because some errors write
      // more than one line, such as a bad response header.
      EXPECT_EQ(lines[1], c.errorLine);
    }
  }
}

TEST(DownloadManagerTest, SizeRule) {
  // 4294967296, the first value that needs more than 32 bits. Cut to 32 bits, k4G + 10 becomes 10,
  // so a narrow comparison would wrongly accept the second and third rows.
  constexpr std::uint64_t k4G = 1ULL << 32;
  struct Case {
    std::uint64_t received;
    std::int64_t contentLength;
    bool matches;
  };
  const Case cases[] = {
      {10, 10, true},
      {k4G + 10, 10, false},  // only the low halves agree
      {10, static_cast<std::int64_t>(k4G + 10), false},
      {k4G + 10, static_cast<std::int64_t>(k4G + 10), true},
      {k4G, static_cast<std::int64_t>(k4G), true},
      {k4G - 1, static_cast<std::int64_t>(k4G), false},
      {0, 0, true},  // no Content-Length: no size check
      {k4G + 10, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downloadSizeMatches(c.received, c.contentLength), c.matches)
        << c.received << " " << c.contentLength;
  }
}

TEST(DownloadManagerTest, CancelJobEndsItOnceOnTheCallersThread) {
  LocalHttpServer server;
  server.serveRaw("/endless", endlessBody());
  server.serveBytes("/small", "small");
  DownloadManager manager;

  // A running job: its one result comes from cancelJob, no chunk after.
  RecordingDataSink running;
  std::shared_ptr<DownloadJob> runningJob;
  manager.enqueue(wide(server.url("/endless")), {}, 8000, &running, runningJob);
  // From here on the worker is busy with a body that never ends, so the next job is sure to stay
  // in the queue.
  running.firstChunk.wait();

  // A queued job: ended at once, never requested.
  RecordingDataSink queued;
  std::shared_ptr<DownloadJob> queuedJob;
  manager.enqueue(wide(server.url("/small")), {}, 8000, &queued, queuedJob);
  manager.cancelJob(queuedJob);
  // Checked without waiting: cancelJob has called onDone on this thread before it returns.
  EXPECT_EQ(queued.events(), std::vector<std::string>{"done 5"});
  EXPECT_EQ(queued.doneThread(), std::this_thread::get_id());
  EXPECT_EQ(queuedJob->state, kJobCancelled);

  manager.cancelJob(runningJob);
  // Taken after cancelJob has returned and compared after the job's end, so a chunk delivered in
  // between would show up as a difference.
  const int chunksAtCancel = running.chunks();
  EXPECT_EQ(running.doneThread(), std::this_thread::get_id());
  manager.waitForJobEnd(runningJob);
  manager.waitForJobEnd(queuedJob);
  EXPECT_EQ(running.chunks(), chunksAtCancel);
  EXPECT_EQ(running.dones(), 1);
  EXPECT_EQ(running.events().back(), "done 5");
  EXPECT_EQ(runningJob->state, kJobCancelled);

  // A finished job is left alone; null does nothing.
  RecordingDataSink finished;
  const auto finishedJob = download(manager, server.url("/small"), finished);
  manager.cancelJob(finishedJob);
  manager.cancelJob(nullptr);
  // Still one "done 0": cancelling after the end adds no second result and, as the state below
  // shows, doesn't turn the job into a cancelled one.
  EXPECT_EQ(finished.events(), (std::vector<std::string>{"start 5", "begin", "data 5", "done 0"}));
  EXPECT_EQ(finishedJob->state, kJobDone);

  // The single request belongs to the finished download; the queued job with the same URL was
  // cancelled before it could send one.
  EXPECT_EQ(requestsFor(server, "/small"), 1u);
  EXPECT_EQ(requestsFor(server, "/endless"), 1u);
}

TEST(DownloadManagerTest, OnDoneRunsWithoutTheLock) {
  LocalHttpServer server;
  server.serveBytes("/a", "aaa");
  server.serveBytes("/b", "bbb");
  DownloadManager manager;
  Flag release;
  RecordingDataSink held;
  held.holdDone = &release;
  // The retry is requested in the same onDone call that the test holds up, so the cancel below
  // arrives after the request but before the manager can act on it.
  held.retries = 1;
  std::shared_ptr<DownloadJob> heldJob;
  manager.enqueue(wide(server.url("/a")), {}, 8000, &held, heldJob);
  held.doneEntered.wait();

  // While the worker waits inside onDone, the manager still answers.
  manager.cancelJob(heldJob);
  RecordingDataSink other;
  std::shared_ptr<DownloadJob> otherJob;
  manager.enqueue(wide(server.url("/b")), {}, 8000, &other, otherJob);
  // The worker is still held in the other job's onDone, so this one is cancelled in the queue. If
  // the manager kept its lock during onDone, these calls would block and the test would hang.
  manager.cancelJob(otherJob);
  EXPECT_EQ(other.events(), std::vector<std::string>{"done 5"});

  bool doneFinishedAtReturn = false;
  // Waits on its own thread, because the job can't end until this one sets release. The flag is
  // sampled right after the wait returns, to show that waitForJobEnd outlasts onDone itself and
  // not just the delivery of the result.
  std::thread waiter([&] {
    manager.waitForJobEnd(heldJob);
    doneFinishedAtReturn = held.doneFinished.isSet();
  });
  release.set();
  // The join also makes it legal to read the plain bool that the other thread wrote.
  waiter.join();
  EXPECT_TRUE(doneFinishedAtReturn);
  // The retry asked for after the cancel is not run.
  EXPECT_EQ(held.events(), (std::vector<std::string>{"start 3", "begin", "data 3", "done 0"}));
  // The result was delivered before the cancel, so the job counts as done; the cancel only stops
  // the retry.
  EXPECT_EQ(heldJob->state, kJobDone);
  EXPECT_EQ(requestsFor(server, "/a"), 1u);
  EXPECT_EQ(requestsFor(server, "/b"), 0u);
}

TEST(DownloadManagerTest, RetryStartsAFreshAttempt) {
  LocalHttpServer server;
  server.serveBytes("/r", "retry");
  DownloadManager manager;
  RecordingDataSink sink;
  sink.retries = 1;
  LogCapture log;
  const auto job = download(manager, server.url("/r"), sink);
  // The first attempt succeeded too: a retry depends on the sink's wish, not on a failure, and
  // repeats the whole sequence from "start".
  EXPECT_EQ(sink.events(), (std::vector<std::string>{"start 5", "begin", "data 5", "done 0",
                                                     "start 5", "begin", "data 5", "done 0"}));
  EXPECT_EQ(requestsFor(server, "/r"), 2u);
  // Two attempts with a start line and a result line each.
  EXPECT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(job->state, kJobDone);
}

TEST(DownloadManagerTest, CancelDrainsTheQueueAndEndsLaterAttempts) {
  LocalHttpServer server;
  server.serveRaw("/endless", endlessBody());
  server.serveBytes("/q1", "q1");
  server.serveBytes("/q2", "q2");
  server.serveBytes("/late", "late");
  DownloadManager manager;

  RecordingDataSink busy;
  std::shared_ptr<DownloadJob> busyJob;
  manager.enqueue(wide(server.url("/endless")), {}, 8000, &busy, busyJob);
  // Makes sure the two jobs queued next can't start before the cancel.
  busy.firstChunk.wait();
  std::array<RecordingDataSink, 2> queued;
  std::array<std::shared_ptr<DownloadJob>, 2> queuedJobs;
  manager.enqueue(wide(server.url("/q1")), {}, 8000, &queued[0], queuedJobs[0]);
  manager.enqueue(wide(server.url("/q2")), {}, 8000, &queued[1], queuedJobs[1]);
  manager.cancel();
  manager.waitForJobEnd(busyJob);
  manager.waitForJobEnd(queuedJobs[1]);

  EXPECT_EQ(busy.dones(), 1);
  EXPECT_EQ(busy.events().back(), "done 5");
  // Unlike after cancelJob, the running job ends as done although its result is 5; only the jobs
  // still in the queue become cancelled.
  EXPECT_EQ(busyJob->state, kJobDone);
  for (std::size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(queued[i].events(), std::vector<std::string>{"done 5"});
    EXPECT_EQ(queuedJobs[i]->state, kJobCancelled);
    // A second result never comes.
    manager.cancelJob(queuedJobs[i]);
    EXPECT_EQ(queued[i].dones(), 1);
  }

  // The idle worker takes a job queued after cancel; it is requested and
  // ends before its first chunk.
  RecordingDataSink late;
  download(manager, server.url("/late"), late);
  // The cancel stays in force for later jobs: the headers are still fetched, hence "start 4", but
  // no data event follows.
  EXPECT_EQ(late.events(), (std::vector<std::string>{"start 4", "begin", "done 5"}));

  EXPECT_EQ(requestsFor(server, "/q1") + requestsFor(server, "/q2"), 0u);
  EXPECT_EQ(requestsFor(server, "/late"), 1u);
}

TEST(DownloadManagerTest, DestructorEndsEveryJobAndJoins) {
  LocalHttpServer server;
  server.serveRaw("/endless", endlessBody());
  server.serveBytes("/q", "q");
  // Declared outside the manager's scope because its destructor still calls these sinks.
  RecordingDataSink busy;
  std::array<RecordingDataSink, 3> queued;
  {
    DownloadManager manager;
    // Each enqueue overwrites this handle, so the test keeps none of the earlier jobs and the
    // manager alone has to see them to their end.
    std::shared_ptr<DownloadJob> job;
    manager.enqueue(wide(server.url("/endless")), {}, 8000, &busy, job);
    busy.firstChunk.wait();
    for (RecordingDataSink& sink : queued)
      manager.enqueue(wide(server.url("/q")), {}, 8000, &sink, job);
  }
  // No wait is needed, since the destructor has delivered every result by the time it returns.
  EXPECT_EQ(busy.dones(), 1);
  EXPECT_EQ(busy.events().back(), "done 5");
  for (const RecordingDataSink& sink : queued) {
    EXPECT_EQ(sink.events(), std::vector<std::string>{"done 5"});
  }
  EXPECT_EQ(requestsFor(server, "/q"), 0u);

  // A manager that never ran a job has no thread to join.
  { DownloadManager idle; }
}

TEST(DownloadManagerTest, DestructorReturnsWhileAServerIsSilent) {
  LocalHttpServer server;
  server.serveRaw("/stall", stallingBody());
  testsupport::FakeClock clock;
  clock.install();
  RecordingDataSink sink;
  {
    DownloadManager manager;
    std::shared_ptr<DownloadJob> job;
    manager.enqueue(wide(server.url("/stall")), {}, 8000, &sink, job);
    // The first chunk is all the data the server sends, so the manager is destroyed while the
    // worker has nothing more to read.
    sink.firstChunk.wait();
  }
  // Only the number of results is fixed here, not which one it is.
  EXPECT_EQ(sink.dones(), 1);
}

TEST(DownloadManagerTest, EveryAttemptHasExactlyOneResult) {
  LocalHttpServer server;
  server.serveBytes("/f", patternBytes(3000));
  constexpr int kJobs = 40;
  // The sinks hold mutexes and can't be moved, so the vector is built at its final size and must
  // not grow.
  std::vector<RecordingDataSink> sinks(kJobs);
  std::vector<std::shared_ptr<DownloadJob>> jobs(kJobs);
  {
    DownloadManager manager;
    for (int i = 0; i < kJobs; ++i) {
      // Jobs 0, 4, ... 36 ask for one retry. They are all even, so the canceller, which takes odd
      // indexes, never touches them.
      if (i % 4 == 0) sinks[i].retries = 1;
      manager.enqueue(wide(server.url("/f")), {}, 8000, &sinks[i], jobs[i]);
    }
    // Cancel every other job from another thread while the worker runs them.
    std::thread canceller([&] {
      // Runs from 39 down to 1, which are the 20 odd jobs. Where each cancel hits, queued, running
      // or finished, depends on timing, so the checks below accept all three.
      for (int i = kJobs - 1; i >= 0; i -= 2) manager.cancelJob(jobs[i]);
    });
    // All jobs were stored before the thread started, so both threads only read the vector.
    canceller.join();
    for (const auto& job : jobs) manager.waitForJobEnd(job);
  }
  std::size_t attempts = 0;
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> events = sinks[i].events();
    // Counts the attempts that got as far as onBegin; one cancelled earlier leaves no trace here.
    const int begins =
        static_cast<int>(std::count(events.begin(), events.end(), std::string("begin")));
    const int dones = sinks[i].dones();
    attempts += static_cast<std::size_t>(begins);
    if (jobs[i]->state == kJobDone) {
      // Every attempt ended with its own result; a retry means two.
      EXPECT_EQ(dones, begins);
      EXPECT_EQ(events.back(), "done 0");
    } else {
      ASSERT_EQ(jobs[i]->state, kJobCancelled);
      // Only odd jobs may end up cancelled; an even one here would mean that a cancel hit the
      // wrong job.
      EXPECT_EQ(i % 2, 1);
      // One result for the cancel, plus one per attempt that had ended before.
      EXPECT_EQ(events.back(), "done 5");
      // A job cancelled in the queue has 0 begins and 1 result, one cancelled while running has 1
      // and 1.
      EXPECT_LE(dones, begins + 1);
      EXPECT_GE(dones, 1);
    }
  }
  // An attempt cancelled before onBegin was requested too.
  EXPECT_GE(requestsFor(server, "/f"), attempts);
  // Each of the up to 20 cancelled jobs can add one request that never reached onBegin, so the
  // upper bound is attempts + 20.
  EXPECT_LE(requestsFor(server, "/f"), attempts + kJobs / 2);
}

// --- DownloadFileSink

class DownloadFileSinkTest : public testsupport::DeviceTest {
 protected:
  // recording_ wraps device_ and so relies on being declared after it. manager_ comes last and is
  // therefore destroyed first, while the platform objects still exist.
  DownloadFileSinkTest()
      : device_(std::make_shared<testsupport::DevicePlatformAccess>()),
        recording_(std::make_shared<testsupport::RecordingPlatformAccess>(device_)) {
    std::filesystem::create_directories(deviceFsRoot() / "dl");
  }

  std::string read(const std::string& name) const {
    // A missing file reads as an empty string, so tests use exists() or folder() to tell the two
    // apart.
    std::ifstream in(deviceFsRoot() / "dl" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(deviceFsRoot() / "dl" / name);
  }
  void write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file when
    // the method returns.
    std::ofstream(deviceFsRoot() / "dl" / name, std::ios::binary) << bytes;
  }
  // The names in the folder.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(deviceFsRoot() / "dl")) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare whole lists, which also exposes
    // leftover temporary files.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Downloads into "\dl\<name>"; whether the file landed.
  bool fetch(const std::string& url, const std::string& name, const std::string& digest = "") {
    DownloadFileSink sink(recording_, wide("\\dl\\" + name));
    std::shared_ptr<DownloadJob> job;
    manager_.enqueue(wide(url), wide(digest), 8000, &sink, job);
    // The sink is a local, so the job must be over before this method returns; landed() is final
    // only then as well.
    manager_.waitForJobEnd(job);
    return sink.landed();
  }

  std::shared_ptr<testsupport::DevicePlatformAccess> device_;
  std::shared_ptr<testsupport::RecordingPlatformAccess> recording_;
  DownloadManager manager_;
};

TEST_F(DownloadFileSinkTest, OnlyAGoodDownloadReplacesTheFile) {
  LocalHttpServer server;
  const std::string body = patternBytes(150000);
  server.serveBytes("/f", body);
  server.serveRaw("/cut", {{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}}});
  write("old.bin", "old content");

  // Each of the next calls fails at another stage: digest, size, a write, the final move, the
  // response status. The old file has to survive them all.
  EXPECT_FALSE(fetch(server.url("/f"), "old.bin", sha1Hex("other")));
  EXPECT_FALSE(fetch(server.url("/cut"), "old.bin"));
  recording_->failWrite(2);
  EXPECT_FALSE(fetch(server.url("/f"), "old.bin"));
  // Here the download itself is good and only the last step fails, so the old file must not be
  // removed ahead of a move that may not succeed.
  recording_->failMove(wide("\\dl\\old.bin"));
  EXPECT_FALSE(fetch(server.url("/f"), "old.bin"));
  EXPECT_FALSE(fetch(server.url("/missing"), "old.bin"));
  // No file exists under this name yet, so a bad digest must not create one either.
  EXPECT_FALSE(fetch(server.url("/f"), "new.bin", sha1Hex("other")));
  EXPECT_EQ(folder(), std::vector<std::string>{"old.bin"});
  EXPECT_EQ(read("old.bin"), "old content");

  EXPECT_TRUE(fetch(server.url("/f"), "new.bin", sha1Hex(body)));
  EXPECT_EQ(read("new.bin"), body);
  EXPECT_EQ(folder(), (std::vector<std::string>{"new.bin", "old.bin"}));
}

TEST_F(DownloadFileSinkTest, ReplacesAnExistingFileAndCleansUpAfterACancel) {
  LocalHttpServer server;
  server.serveBytes("/f", "new content");
  server.serveRaw("/endless", endlessBody());
  write("file.bin", "old content");

  {
    // Built by hand because fetch() waits for the end of the job, and this body has none.
    DownloadFileSink sink(recording_, u"\\dl\\file.bin");
    std::shared_ptr<DownloadJob> job;
    manager_.enqueue(wide(server.url("/endless")), {}, 8000, &sink, job);
    // The temporary file grows beside the old one.
    while (folder().size() < 2) std::this_thread::yield();
    EXPECT_EQ(read("file.bin"), "old content");
    manager_.cancelJob(job);
    manager_.waitForJobEnd(job);
    EXPECT_FALSE(sink.landed());
  }
  // Checked after the sink's scope has closed: the temporary file is gone and the old one remains.
  EXPECT_EQ(folder(), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(read("file.bin"), "old content");

  EXPECT_TRUE(fetch(server.url("/f"), "file.bin"));
  EXPECT_EQ(read("file.bin"), "new content");
  EXPECT_EQ(folder(), std::vector<std::string>{"file.bin"});
}

// Python's http.server as the other end: files of a few sizes land byte for
// byte, and the digest computed on the fly is the one sha1sum prints.
TEST_F(DownloadFileSinkTest, FilesFromAnIndependentServer) {
  // The process id keeps test runs that overlap from sharing a folder.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("korvan-dm-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "site");
  // The sizes cover no data at all, a single byte, one byte past 64 KiB (65537) and a body of 3
  // MiB (3145728).
  const std::pair<std::string, std::size_t> files[] = {
      {"empty.bin", 0}, {"one.bin", 1}, {"chunk.bin", 64 * 1024 + 1}, {"big.bin", 3 << 20}};
  for (const auto& [name, size] : files) {
    std::ofstream(scratch / "site" / name, std::ios::binary) << patternBytes(size);
  }
  testsupport::PythonHttpServer python(scratch / "site", scratch);
  ASSERT_NE(python.port(), 0) << "python3 -m http.server did not start";

  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    const std::string command = "sha1sum '" + (scratch / "site" / name).string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One byte more than the 40 digits read, and zero-filled, so the text stays terminated.
    char digest[41] = {};
    ASSERT_EQ(std::fread(digest, 1, 40, pipe), 40u);
    pclose(pipe);
    std::string expected(digest);
    // sha1sum prints lower case, while the manager compares with upper-case digits.
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    std::string flipped = expected;
    // Changes one digit but keeps the length and the hex alphabet, so only the value is wrong.
    flipped[17] = flipped[17] == '0' ? '1' : '0';

    // The bad digest goes first, while no file of that name exists; after a good fetch, a leftover
    // copy would hide a wrongly landed file.
    EXPECT_FALSE(fetch(python.url("/" + name), name, flipped));
    EXPECT_FALSE(exists(name));
    EXPECT_TRUE(fetch(python.url("/" + name), name, expected));
    EXPECT_EQ(read(name), patternBytes(size));
  }
  // One entry per file, so neither the failed nor the good fetches left a temporary file behind.
  EXPECT_EQ(folder().size(), std::size(files));
  std::filesystem::remove_all(scratch);
}

// --- the controller's manager

class ControllerDownloadTest : public testsupport::ControllerTest {};

TEST_F(ControllerDownloadTest, TheControllerStopsItsManager) {
  LocalHttpServer server;
  server.serveRaw("/endless", endlessBody());
  // Not to be used after destroyController() below, which takes the manager down with the
  // controller.
  DownloadManager* manager = controller().getDownloadManager();
  ASSERT_NE(manager, nullptr);
  RecordingDataSink running;
  RecordingDataSink queued;
  std::shared_ptr<DownloadJob> job;
  manager->enqueue(wide(server.url("/endless")), {}, 8000, &running, job);
  running.firstChunk.wait();
  manager->enqueue(wide(server.url("/endless")), {}, 8000, &queued, job);
  destroyController();
  // Read without waiting: both jobs must have their results once the controller is gone.
  EXPECT_EQ(running.dones(), 1);
  EXPECT_EQ(queued.events(), std::vector<std::string>{"done 5"});
}

}  // namespace
}  // namespace instlogic
