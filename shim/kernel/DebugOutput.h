// The platform's debugger output. Text goes to a replaceable sink; by default
// it is dropped, or written to standard error when KORVAN_DEBUG_OUTPUT=1.
#pragma once

#include <functional>
#include <string>

#include "shim/kernel/Types.h"

void OutputDebugStringW(LPCWSTR text);

namespace shim {

using DebugOutputSink = std::function<void(const std::u16string&)>;

// Installs a sink for OutputDebugStringW; an empty function restores the default.
void setDebugOutputSink(DebugOutputSink sink);

}  // namespace shim
