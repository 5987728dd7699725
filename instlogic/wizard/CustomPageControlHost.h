// What the custom page dialog's content implements: it makes one window
// control per control of a built layout and knows the ids it gave them.
#pragma once

#include <cstdint>

namespace instlogic {

class CustomPageLayout;

class CustomPageControlHost {
 public:
  virtual ~CustomPageControlHost() = default;
  // Makes the windows of the layout's controls for the target platform;
  // false when they could not be made.
  virtual bool build(CustomPageLayout& layout, std::int32_t targetPlatform) = 0;
  // The control id is one of the windows this host made.
  virtual bool ownsControlId(std::int32_t controlId) = 0;
};

}  // namespace instlogic
