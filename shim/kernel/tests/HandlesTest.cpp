/*
 * Tests the table that maps HANDLE values to reference-counted kernel objects. Objects enter
 * through addHandle, are found by lookupHandle or lookupHandleAs, and leave through CloseHandle or
 * removeHandle. Two small object types stand for the cases: one counts its destruction, the other
 * refuses CloseHandle.
 */
#include "shim/kernel/Handles.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "shim/kernel/Errors.h"

namespace {

// Adds one to the caller's counter when destroyed, so a test can see the moment the last reference
// goes. The counter must outlive the object.
struct Probe : shim::KernelObject {
  static constexpr shim::ObjectKind kKind = shim::ObjectKind::Event;
  explicit Probe(int* destroyed) : KernelObject(kKind), destroyed_(destroyed) {}
  ~Probe() override { ++*destroyed_; }
  int* destroyed_;
};

struct Search : shim::KernelObject {
  Search() : KernelObject(shim::ObjectKind::Find) {}
  // Makes CloseHandle fail for this object, so removeHandle with the matching kind is the way to
  // take it out.
  bool closedByCloseHandle() const override { return false; }
};

TEST(Handles, StaleHandlesFailAndValuesAreNeverReused) {
  int destroyed = 0;
  HANDLE first = shim::addHandle(std::make_shared<Probe>(&destroyed));
  ASSERT_NE(shim::lookupHandleAs<Probe>(first), nullptr);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(destroyed, 1);

  HANDLE second = shim::addHandle(std::make_shared<Probe>(&destroyed));
  EXPECT_NE(second, first);
  // Clears the error, so the code checked next must come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(shim::lookupHandleAs<Probe>(first), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_TRUE(CloseHandle(second));
}

TEST(Handles, KindsAreCheckedAndSearchesAreNotClosedByCloseHandle) {
  int destroyed = 0;
  HANDLE probe = shim::addHandle(std::make_shared<Probe>(&destroyed));
  HANDLE search = shim::addHandle(std::make_shared<Search>());
  EXPECT_EQ(shim::lookupHandle(probe, shim::ObjectKind::File), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_NE(shim::removeHandle(search, shim::ObjectKind::Find), nullptr);
  // The first removal took the entry out, so the same value finds nothing now.
  EXPECT_EQ(shim::removeHandle(search, shim::ObjectKind::Find), nullptr);
  EXPECT_TRUE(CloseHandle(probe));
}

TEST(Handles, AnObjectInUseOutlivesItsClosedHandle) {
  int destroyed = 0;
  HANDLE handle = shim::addHandle(std::make_shared<Probe>(&destroyed));
  std::shared_ptr<Probe> inUse = shim::lookupHandleAs<Probe>(handle);
  EXPECT_TRUE(CloseHandle(handle));
  // Closing drops only the table's reference; the one held in inUse keeps the object alive until
  // it is reset.
  EXPECT_EQ(destroyed, 0);
  inUse.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Handles, ThreadsGetDistinctHandles) {
  int destroyed = 0;
  std::vector<std::vector<HANDLE>> perThread(4);
  std::vector<std::thread> threads;
  for (auto& handles : perThread) {
    threads.emplace_back([&handles, &destroyed] {
      for (int i = 0; i < 200; ++i)
        handles.push_back(shim::addHandle(std::make_shared<Probe>(&destroyed)));
    });
  }
  // All threads must end before handles are closed: the destructors add to the plain int
  // destroyed, which is safe only while a single thread does it.
  for (std::thread& thread : threads) thread.join();
  std::set<HANDLE> all;
  for (auto& handles : perThread) {
    for (HANDLE handle : handles) {
      all.insert(handle);
      EXPECT_TRUE(CloseHandle(handle));
    }
  }
  // Four threads with 200 handles each make 800; a value given out twice would shrink the set.
  EXPECT_EQ(all.size(), 800u);
}

}  // namespace
