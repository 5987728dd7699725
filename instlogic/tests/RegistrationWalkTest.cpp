/*
 * Builds small folder trees in memory, runs walkRegistrations over them in its installing and
 * removing forms, and checks what comes out. Each test compares three results: the returned count,
 * the log lines that start with "Registered ", and the calls the walk made to a recording hooks
 * object. The hooks and the log capture are created before the walk, because both gather their
 * evidence while it runs.
 */
#include "instlogic/engine/RegistrationWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "instlogic/engine/ContentHooks.h"
#include "instlogic/package/PathResolver.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"

namespace instlogic {
namespace {

using zelutils::CowString;

// Remembers what the walk showed it; refuses the files named in refused.
class RecordingHooks final : public ContentHooks {
 public:
  void folderHandled(core::FolderNode& folder) override {
    folders.emplace_back(folder.name().view());
  }
  void fileHandled(core::FileNode&, const CowString&) override {}
  // The path is recorded before the verdict, so a refused file still shows up in asked. The match
  // is exact, so an entry in refused must be spelled just as the walk passes it.
  bool acceptFile(core::FileNode&, const CowString& path, std::int32_t flag) override {
    asked.emplace_back(path.view());
    flags.push_back(flag);
    return std::find(refused.begin(), refused.end(), std::u16string(path.view())) == refused.end();
  }

  std::vector<std::u16string> folders;
  std::vector<std::u16string> asked;
  std::vector<std::int32_t> flags;
  // Filled by a test before the walk; left empty, every file is accepted.
  std::vector<std::u16string> refused;
};

// Returns the new node so that the caller can hang files and further folders below it.
std::shared_ptr<core::FolderNode> addFolder(core::FolderNode& parent, const char16_t* name) {
  auto folder = std::make_shared<core::FolderNode>(name);
  parent.addChild(folder);
  return folder;
}

void addFile(core::FolderNode& parent, const char16_t* name, std::uint32_t flags) {
  auto file = std::make_shared<core::FileNode>(name);
  file->setFlags(flags);
  parent.addChild(file);
}

std::vector<std::u16string> registeredLines(const testsupport::LogCapture& capture) {
  std::vector<std::u16string> lines;
  for (const std::u16string& line : capture.lines()) {
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    if (line.rfind(u"Registered ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class RegistrationWalkTest : public testsupport::ControllerTest {};

TEST_F(RegistrationWalkTest, InstallingRegistersTheFlaggedFilesAtTheirTargetPaths) {
  PathResolver& resolver = *controller().getPathResolver();
  resolver.setBaseFolder(u"\\Program Files\\App");
  core::FolderNode root(u"Folders");
  const auto target = addFolder(root, core::kTargetDirFolder);
  addFile(*target, u"a.dll", core::ContentFlagSelfRegister);
  // Carries a flag, but not the self-register one, so it must add nothing to the count of 2.
  addFile(*target, u"readme.txt", core::ContentFlagSkipMissingCheck);
  const auto bin = addFolder(*target, u"bin");
  // Two flags combined: the walk has to test the self-register bit, not compare the whole value.
  addFile(*bin, u"c.dll", core::ContentFlagSelfRegister | core::ContentFlagEveryoneAccess);

  RecordingHooks hooks;
  testsupport::LogCapture capture;
  EXPECT_EQ(2u, walkRegistrations(root, RegistrationWalkForm::Installing, hooks, resolver));

  // The path resolver's own spelling of the target paths.
  EXPECT_EQ((std::vector<std::u16string>{u"Registered \\Program Files\\App/a.dll",
                                         u"Registered \\Program Files\\App/bin/c.dll"}),
            registeredLines(capture));
  // Order matters here: a parent is reported before its child, and the root itself is included.
  EXPECT_EQ((std::vector<std::u16string>{u"Folders", core::kTargetDirFolder, u"bin"}),
            hooks.folders);
  // Installing asks nobody.
  EXPECT_TRUE(hooks.asked.empty());
}

TEST_F(RegistrationWalkTest, RemovingUnregistersTheRecordedFilesTheHooksAccept) {
  // A recorded tree: every node is named with its whole target path.
  core::FolderNode root(u"Folders");
  const auto top = addFolder(root, u"");
  const auto program = addFolder(*top, u"/Program Files");
  const auto app = addFolder(*program, u"/Program Files/App");
  addFile(*app, u"/Program Files/App/a.dll", core::ContentFlagSelfRegister);
  addFile(*app, u"/Program Files/App/b.dll", core::ContentFlagSelfRegister);
  addFile(*app, u"/Program Files/App/plain.txt", 0);

  RecordingHooks hooks;
  hooks.refused = {u"/Program Files/App/b.dll"};
  testsupport::LogCapture capture;
  EXPECT_EQ(1u, walkRegistrations(root, RegistrationWalkForm::Removing, hooks,
                                  *controller().getPathResolver()));

  // The removing form is expected to log the same "Registered " prefix, so the helper serves both
  // tests.
  EXPECT_EQ((std::vector<std::u16string>{u"Registered /Program Files/App/a.dll"}),
            registeredLines(capture));
  // b.dll is asked about but not counted, while plain.txt, with flags 0, never reaches the hook.
  EXPECT_EQ((std::vector<std::u16string>{u"/Program Files/App/a.dll", u"/Program Files/App/b.dll"}),
            hooks.asked);
  EXPECT_EQ((std::vector<std::int32_t>{0, 0}), hooks.flags);
  // The root, the empty-named top folder, /Program Files and /Program Files/App make four.
  EXPECT_EQ(4u, hooks.folders.size());
}

}  // namespace
}  // namespace instlogic
