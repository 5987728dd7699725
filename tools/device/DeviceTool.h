// The commands of korvan-device, the host's look into the simulated device
// named by KORVAN_DEVICE: listings, registry, file contents, host paths,
// starting device programs, making a new device and full snapshots. Each
// command writes its answer to `out` and its complaints to `err` and returns
// the process's exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace devicetool {

// args: the command and its arguments (without the program name).
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace devicetool
