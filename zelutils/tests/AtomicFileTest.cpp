/*
 * Checks that a file written through AtomicFile either replaces its target completely or leaves it
 * untouched. Each test starts with a target holding "old", writes through a temporary file beside
 * it, ends in a commit, a failure or destruction, and then compares both the content and the
 * folder listing.
 */
#include "zelutils/fs/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/HeldOpenFile.h"

namespace zelutils {
namespace {

class AtomicFileTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(deviceFsRoot());
    std::ofstream(deviceFsRoot() / "settings.ini") << "old";
  }
  // The armed failure is static and outlives the AtomicFile, so it is cleared here to keep it from
  // hitting the next test.
  void TearDown() override { AtomicFile::failWriteForTesting(0); }

  std::string content() const {
    std::ifstream in(deviceFsRoot() / "settings.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Everything in the folder: a temporary file left behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(deviceFsRoot())) {
      result.push_back(entry.path().filename().string());
    }
    return result;
  }

  const std::vector<std::string> onlyTarget_{"settings.ini"};
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetAsAWhole) {
  AtomicFile file;
  ASSERT_TRUE(file.open(u"\\settings.ini"));
  ASSERT_TRUE(file.write("new ", 4));
  ASSERT_TRUE(file.write("content", 7));
  EXPECT_EQ(content(), "old");  // nothing reaches the target before the commit
  // The target and the temporary file, which sits in the same folder until the commit renames it.
  EXPECT_EQ(names().size(), 2u);
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(content(), "new content");
  EXPECT_EQ(names(), onlyTarget_);
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFile) {
  AtomicFile file;
  ASSERT_TRUE(file.open(u"\\settings.ini"));
  ASSERT_TRUE(file.write("new", 3));
  // With 1 the very next write fails; the three bytes before it had already succeeded.
  AtomicFile::failWriteForTesting(1);
  EXPECT_FALSE(file.write("content", 7));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_FALSE(file.write("more", 4));  // once failed, always failed
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(content(), "old");
  EXPECT_EQ(names(), onlyTarget_);
}

TEST_F(AtomicFileTest, RefusedRenameAndDiscardKeepTheOldFile) {
  {
    // The open handle makes the rename fail with a sharing violation. It is released at the end of
    // this block, before the next case starts.
    const testsupport::HeldOpenFile held(u"\\settings.ini");
    AtomicFile file;
    ASSERT_TRUE(file.open(u"\\settings.ini"));
    ASSERT_TRUE(file.write("new", 3));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  {
    AtomicFile file;
    ASSERT_TRUE(file.open(u"\\settings.ini"));
    ASSERT_TRUE(file.write("new", 3));
  }  // destroyed without a commit
  EXPECT_EQ(content(), "old");
  EXPECT_EQ(names(), onlyTarget_);
  AtomicFile file;
  // A missing folder already shows at open, before there is anything to write or commit.
  EXPECT_FALSE(file.open(u"\\missing\\settings.ini"));
}

}  // namespace
}  // namespace zelutils
