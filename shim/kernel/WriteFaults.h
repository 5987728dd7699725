// Faults of the simulated device, set in the [Faults] section of its profile:
// a disk that fills up once, or a power loss, at a chosen byte of what this
// process writes into fs/, or at a chosen call of a kind that changes the
// device (a copy, a registry write, a rename, a delete, the removal of a
// folder). A point may name a part of the device path it is meant for; it is
// then counted among the bytes or calls on the paths that hold that part
// only, so it meets the same change whatever else the process did before
// (work whose amount depends on time moves every process-wide count). The
// installer knows nothing of them; they are properties of the device, for
// whole-run fault tests. With Trace set, every counted write and call is
// appended to a host file as one line, so that a test can choose its points
// where a run changes the device, and a fault that meets its point appends
// "hit", the key and that event's line before it acts:
//   write <first byte> <size> <device path>
//   <Copy|RegistryWrite|Rename|Delete|RemoveFolder> <number> <device path or value name>
//   hit <key> <the line of the event it met>
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace shim {

// Where a fault meets a process: the byte (from 0) or the call (from 1) of
// this number, counted among those on device paths (for a registry write:
// value names) that hold `pathPart`, without regard to case and with "/"
// read as "\". An empty part holds every path: the number counts the whole
// process. A part's count starts when the profile first names it.
struct FaultPoint {
  std::uint64_t number = 0;
  std::u16string pathPart;
  bool operator==(const FaultPoint&) const = default;
};

enum class WriteFault {
  None,      // write as usual
  DiskFull,  // fail this write with ERROR_DISK_FULL, writing nothing
};

// Asked by WriteFile before it writes `size` bytes into the file `devicePath`
// in fs/. A write covers the bytes from its point's count so far up to that
// count + size - 1. The write that covers the profile's FailWriteAtByte
// answers DiskFull (once; it counts nothing, later writes go on); the write
// that covers EndAtByte ends the process with SIGKILL before it writes
// anything, as a power loss would.
WriteFault beforeDeviceWrite(std::uint64_t size, std::u16string_view devicePath);

// Counts `size` bytes as written into the file `devicePath` in fs/.
void countDeviceWrite(std::uint64_t size, std::u16string_view devicePath);

// The calls counted by kind, each kind from 1 within the process.
enum class FaultedCall {
  Copy,           // CopyFileW
  RegistryWrite,  // RegSetValueExW
  Rename,         // MoveFileW, MoveFileExW
  Delete,         // DeleteFileW
  RemoveFolder,   // RemoveDirectoryW of an empty folder
};
inline constexpr int kFaultedCallCount = 5;

// The name of the kind in the profile's keys and the trace: "Copy",
// "RegistryWrite", "Rename", "Delete", "RemoveFolder".
std::string faultedCallName(FaultedCall call);

// Asked by each counted call before it changes anything: counts it, ends the
// process with SIGKILL when it is the profile's EndAt<kind>, and answers
// true when it is FailAt<kind> (the call then fails without changing
// anything).
bool callFails(FaultedCall call, std::u16string_view what);

// A power loss is honest about the storage's write cache: when an EndAt point
// ends the process, each file of fs/ loses what it received since its last
// flush (FlushFileBuffers), going back to the length it had then, so that a
// run that did not flush before it relied on its bytes is caught. Kept only
// while the profile names faults or a trace (other runs pay nothing). A
// rename carries a file's note along; a delete drops it. Copies are taken
// as flushed.
// Asked by WriteFile before it writes into the file open as `fd`.
void noteUnflushedWrite(const std::filesystem::path& host, int fd);
// Asked by FlushFileBuffers once the file's bytes are on the storage.
void noteFlushed(const std::filesystem::path& host);
// Asked by FlushStorageBuffers once every file's bytes are on the storage.
void noteAllFlushed();
// Asked once a file or folder moved (`to` replaced, if it stood there).
void noteMoved(const std::filesystem::path& from, const std::filesystem::path& to);
// Asked once a file was deleted.
void noteDeleted(const std::filesystem::path& host);

// Starts the counts again and re-arms the disk-full fault (tests in one process).
void resetWriteFaults();

}  // namespace shim
