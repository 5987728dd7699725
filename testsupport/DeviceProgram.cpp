/*
 * Turns settings gathered by chained calls into a shell script, and later reads back what its
 * starts recorded. The setters only store values; place() reads them, so a setting changed
 * afterwards has no effect until place() is called again. The script and recordedStarts share one
 * record format, so they must change together.
 */
#include "testsupport/DeviceProgram.h"

#include <fstream>
#include <stdexcept>
#include <utility>

#include "shim/kernel/Device.h"

namespace testsupport {
namespace {

// The path as one single-quoted shell word.
std::string quoted(const std::filesystem::path& path) {
  // Nothing can be escaped inside single quotes, so a quote in the path closes the word, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string word = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::filesystem::path hostPath(const std::u16string& devicePath) {
  std::filesystem::path host = shim::hostPathOf(devicePath);
  // An empty path would otherwise turn into a relative one, such as a record named just ".starts".
  if (host.empty()) throw std::runtime_error("not a device path");
  return host;
}

}  // namespace

DeviceProgram::DeviceProgram(std::u16string devicePath) : devicePath_(std::move(devicePath)) {}

DeviceProgram& DeviceProgram::exitsWith(int code) {
  exitCode_ = code;
  return *this;
}

DeviceProgram& DeviceProgram::deletes(const std::u16string& devicePath) {
  deletes_.push_back(devicePath);
  return *this;
}

DeviceProgram& DeviceProgram::waitsFor(const std::u16string& devicePath) {
  waitsFor_ = devicePath;
  return *this;
}

std::filesystem::path DeviceProgram::recordHostPath() const {
  std::filesystem::path record = hostPath(devicePath_);
  record += ".starts";
  return record;
}

const DeviceProgram& DeviceProgram::place() const {
  const std::filesystem::path program = hostPath(devicePath_);
  std::filesystem::create_directories(program.parent_path());
  std::string script = "#!/bin/sh\n";
  // One line per start, each argument followed by the unit separator.
  script +=
      "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> " + quoted(recordHostPath()) + "\n";
  // Written outside the loop, so a start without arguments still leaves a line and is counted.
  script += "printf '\\n' >> " + quoted(recordHostPath()) + "\n";
  // The wait looks for the file every 20 milliseconds; the test on the device root keeps a script
  // from looping on after its device has been removed.
  if (!waitsFor_.empty()) {
    script += "while [ ! -e " + quoted(hostPath(waitsFor_)) + " ] && [ -d " +
              quoted(shim::deviceFsRoot()) + " ]; do sleep 0.02; done\n";
  }
  for (const std::u16string& victim : deletes_)
    script += "rm -f " + quoted(hostPath(victim)) + "\n";
  script += "exit " + std::to_string(exitCode_) + "\n";
  std::ofstream out(program, std::ios::binary | std::ios::trunc);
  out << script;
  if (!out.flush()) throw std::runtime_error("cannot write the device program");
  // Opening with trunc creates or empties the record, so starts from before this call are
  // forgotten.
  std::ofstream(recordHostPath(), std::ios::trunc);
  return *this;
}

std::vector<std::vector<std::string>> DeviceProgram::recordedStarts() const {
  std::vector<std::vector<std::string>> starts;
  std::ifstream in(recordHostPath());
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> arguments;
    std::size_t position = 0;
    // Every argument ends with the separator: "a", separator, "b", separator gives two arguments,
    // and an empty argument survives as an empty string.
    for (std::size_t end; (end = line.find('\037', position)) != std::string::npos;) {
      arguments.push_back(line.substr(position, end - position));
      position = end + 1;
    }
    starts.push_back(std::move(arguments));
  }
  return starts;
}

}  // namespace testsupport
