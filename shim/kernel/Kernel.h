// The stand-in for the device platform's core library, in one include.
#pragma once

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Clock.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Memory.h"
#include "shim/kernel/ProcessExit.h"
#include "shim/kernel/StringResources.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "shim/kernel/Types.h"
