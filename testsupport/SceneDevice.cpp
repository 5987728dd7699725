/*
 * Builds a simulated device by running the device tool's commands in this process, then packs
 * products into its card folder. The ScratchDevice member is constructed first and sets
 * KORVAN_DEVICE, which the commands depend on; if the constructor body throws, that member's
 * destructor still cleans up.
 */
#include "testsupport/SceneDevice.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/device/DeviceTool.h"
#include "tools/packer/ProductPacker.h"

namespace testsupport {

SceneDevice::SceneDevice(const std::filesystem::path& profile, std::filesystem::path parent)
    : device_(parent) {
  // init makes the device in the empty folder KORVAN_DEVICE names.
  std::ostringstream out, err;
  if (devicetool::runCommand({"init", profile.string()}, out, err) != 0) {
    throw std::runtime_error(err.str());
  }
  std::filesystem::create_directories(card());
  if (devicetool::runCommand({"card", card().string()}, out, err) != 0) {
    throw std::runtime_error(err.str());
  }
}

std::u16string SceneDevice::packOntoCard(const std::filesystem::path& product,
                                         const std::string& name, std::int64_t fileTime) const {
  const std::filesystem::path program = folder() / "placeholder-setup";
  // Written on the first call and reused by later ones.
  if (!std::filesystem::exists(program)) {
    std::ofstream(program, std::ios::binary) << "placeholder of the setup program\n";
  }
  packer::PackOptions options;
  options.productFolder = product;
  options.setupProgram = program;
  // The folder must exist before the packer writes into it.
  std::filesystem::create_directories(card() / name);
  options.output = card() / name / name;
  options.kires = true;
  options.fileTime = fileTime;
  const packer::PackResult result = packer::packProduct(options);
  if (!result.ok) throw std::runtime_error(product.string() + ": " + result.message);
  std::u16string path = u"\\Storage Card\\";
  // Widens char by char, which suits ASCII names only: "demo" gives "\Storage
  // Card\demo\setup.kires".
  for (const char c : name) path.push_back(static_cast<char16_t>(c));
  return path + u"\\setup.kires";
}

}  // namespace testsupport
