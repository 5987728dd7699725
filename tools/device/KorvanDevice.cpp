// korvan-device: the host's look into the simulated device (DeviceTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "shim/kernel/Device.h"
#include "tools/device/DeviceTool.h"

int main(int argc, char** argv) {
  // The tool is no program on the device: it sees the device's own card.
  shim::setProgramOnStorageCard(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return devicetool::runCommand(args, std::cout, std::cerr);
}
