// A fresh simulated device for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/ScratchDevice.h"

namespace testsupport {

// Gives the current device a "\Storage Card" of its own: the folder "card"
// in the device folder, in place of the folder of the running test program.
// The test program sees its own folder there again afterwards.
class PrivateStorageCard {
 public:
  explicit PrivateStorageCard(const std::filesystem::path& deviceFolder);
  ~PrivateStorageCard();
  PrivateStorageCard(const PrivateStorageCard&) = delete;
  PrivateStorageCard& operator=(const PrivateStorageCard&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Test fixture: each test runs on its own empty device.
class DeviceTest : public ::testing::Test {
 protected:
  const std::filesystem::path& deviceFolder() const { return device_.folder(); }
  std::filesystem::path deviceFsRoot() const { return device_.fsRoot(); }

 private:
  ScratchDevice device_;
};

}  // namespace testsupport
