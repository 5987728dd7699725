// The feature-package writer of the packaging library, under the names the
// tests use.
#pragma once

#include "testsupport/PayloadBuilder.h"
#include "tools/packaging/PackageBuilder.h"

namespace testsupport {

using packaging::PackageBuilder;
using packaging::PackageFileInfo;

}  // namespace testsupport
