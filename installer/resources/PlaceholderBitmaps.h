// The placeholder bitmaps and icons generated at build time from the tables
// in this folder (tools/placeholder-bitmaps).
#pragma once

#include <span>

#include "shim/user/Resources.h"

namespace installer::resources {

struct PlaceholderResources {
  std::span<const shim::BitmapResource> bitmaps;
  std::span<const shim::IconResource> icons;
};

PlaceholderResources appPlaceholders();
PlaceholderResources keyboardPlaceholders();

}  // namespace installer::resources
