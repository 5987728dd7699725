// What a person does next after a run that a power loss cut or that met a
// file it could not take, when that is not the same run again: the
// installer of the installed version after a cut uninstall, the uninstall
// after an update cut while it replaced the maintenance copy, the installer
// again after the product's links went. Each case ends with the device
// compared whole with the state it must have: a clean installation, or the
// state before the first installation.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shim/kernel/Device.h"
#include "testsupport/DeviceCopy.h"
#include "tools/demo/tests/WholeRunFixture.h"

namespace {

using namespace wholerun;

// A point of a traced run: the event's n-th match.
struct CutPoint {
  const char* event;     // "Rename", "Delete"
  const char* pathPart;  // what the event's path holds, in lower case
  int occurrence = 1;
};

struct NextRunProduct {
  const WholeRunProduct& (*product)();
  // Where a power loss cuts the uninstall: while it moves the links and
  // files aside (features before them already moved), and once it deletes
  // what it moved (the product's registrations are gone by then).
  std::vector<CutPoint> uninstallCuts;
  // The product's links with the boot folder's copies, below the device's
  // root.
  std::vector<const char*> links;
};

void PrintTo(const NextRunProduct& product, std::ostream* out) { *out << product.product().name; }

class NextRunTest : public TracedRunTest, public ::testing::WithParamInterface<NextRunProduct> {
 protected:
  const WholeRunProduct& product() const override { return GetParam().product(); }
};

// The uninstall cut while it moves the product's files aside for a rollback
// (a link already saved), then the installer of the installed version run
// by the person: the files the uninstall moved aside come back and the run
// repairs what the uninstall had taken, so the device ends as a clean
// installation leaves it.
TEST_P(NextRunTest, TheSameInstallerAfterACutUninstallLeavesACleanInstallation) {
  ASSERT_EQ(run(RunKind::Install).status, 0);
  const std::string installed = withoutRunLog(snapshot());
  std::string removed;
  const std::vector<TraceEvent> events = traceCleanRun(RunKind::Uninstall, removed);
  ASSERT_FALSE(HasFailure());
  testsupport::DeviceCopy start(deviceFolder(), {"out"});
  start.save();
  for (const CutPoint& point : GetParam().uninstallCuts) {
    const TraceEvent* event = findEvent(events, point.event, point.pathPart, point.occurrence);
    if (event == nullptr) continue;
    const std::string fault = faultAt(*event, true);
    SCOPED_TRACE(fault + " (" + point.event + " " + event->path + ")");
    start.restore();
    setFaults(fault + "\n");
    const Ending cut = run(RunKind::Uninstall);
    setFaults("");
    EXPECT_EQ(cut.signal, SIGKILL) << cut.errors;
    const Ending again = run(RunKind::Install);
    EXPECT_EQ(again.status, 0) << again.errors;
    const std::string device = withoutRunLog(snapshot());
    EXPECT_TRUE(device == installed) << difference(device, installed);
  }
}

// An update replaces the maintenance copy's program and its payload file
// together; cut between their renames, the copy that starts next (the
// maintenance copy, or the installer when the program is not in its place)
// puts the pair in order before it reads its resources, and the uninstall
// leaves the state before the first installation.
TEST_P(NextRunTest, TheUninstallAfterAnUpdateCutInTheMaintenanceCopyLeavesTheFirstState) {
  ASSERT_EQ(run(RunKind::Install).status, 0);
  std::string updated;
  const std::vector<TraceEvent> events = traceCleanRun(RunKind::Update, updated);
  ASSERT_FALSE(HasFailure());
  testsupport::DeviceCopy start(deviceFolder(), {"out"});
  start.save();
  // Between the new program's and the new payload's renames; and after the
  // old program went aside, before the old payload follows it.
  for (const CutPoint& point :
       {CutPoint{"Rename", "setup.kires.~cp"}, CutPoint{"Rename", "\\setup.kires", 1}}) {
    const TraceEvent* event = findEvent(events, point.event, point.pathPart, point.occurrence);
    if (event == nullptr) continue;
    const std::string fault = faultAt(*event, true);
    SCOPED_TRACE(fault + " (" + point.event + " " + event->path + ")");
    start.restore();
    setFaults(fault + "\n");
    const Ending cut = run(RunKind::Update);
    setFaults("");
    EXPECT_EQ(cut.signal, SIGKILL) << cut.errors;
    const Ending removed = run(RunKind::Uninstall);
    EXPECT_EQ(removed.status, 0) << removed.errors;
    const std::string device = snapshot();
    EXPECT_TRUE(device == before_) << difference(device, before_);
  }
}

// Only the product's links deleted (the boot folder's copies too): the
// installer of the installed version, and the update run again, write each
// of them back, the very bytes a clean run writes.
TEST_P(NextRunTest, TheNextRunWritesEveryMissingLink) {
  for (const RunKind kind : {RunKind::Install, RunKind::Update}) {
    SCOPED_TRACE(kind == RunKind::Install ? "the installer again" : "the update again");
    const Ending installed = run(kind);
    ASSERT_EQ(installed.status, 0) << installed.errors;
    const std::string whole = withoutRunLog(snapshot());
    for (const char* link : GetParam().links) {
      ASSERT_TRUE(fs::remove(deviceFsRoot() / link)) << link;
    }
    const Ending again = run(kind);
    EXPECT_EQ(again.status, 0) << again.errors;
    const std::string device = withoutRunLog(snapshot());
    EXPECT_TRUE(device == whole) << difference(device, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Products, NextRunTest,
    ::testing::Values(
        // The help files go first, then the programs-menu link, then the
        // program's files.
        NextRunProduct{tinyProduct,
                       {{"Rename", ".lnk"}, {"Rename", "tiny.exe"}, {"Delete", "\\rollback\\"}},
                       {"Windows/Start Menu/Programs/Korvan Tiny.lnk"}},
        // The boot folder's file goes first, then the desktop link, its
        // boot copy, the programs-menu link and its copy, then the files.
        NextRunProduct{
            qn6Product,
            {{"Rename", ".lnk", 2}, {"Rename", "grid.dat"}, {"Delete", "\\rollback\\"}},
            {"Windows/Desktop/Korvan QN6.lnk", "HardDisk/Windows/BOOT/DESKTOP/Korvan QN6.lnk",
             "Windows/Start Menu/Korvan QN6.lnk",
             "HardDisk/Windows/BOOT/Programs/Korvan/Korvan QN6.lnk"}}),
    [](const ::testing::TestParamInfo<NextRunProduct>& info) {
      return std::string(info.param.product().name);
    });

}  // namespace
