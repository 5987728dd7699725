// The file attributes Linux has no place for (FileAttributes.h), kept in the
// current device's database so that every process using the device sees them.
#pragma once

#include <memory>

#include "shim/kernel/FileAttributes.h"

namespace shim {

std::shared_ptr<AttributeStore> makeDatabaseAttributeStore();

}  // namespace shim
