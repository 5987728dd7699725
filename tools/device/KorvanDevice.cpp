// korvan-device: the host's look into the simulated device (DeviceTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/device/DeviceTool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return devicetool::runCommand(args, std::cout, std::cerr);
}
