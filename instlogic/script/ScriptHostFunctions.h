// The installer's global functions for scripts ("KI_" and friends), step 4
// of the host API. Every function checks its arguments exactly (a listed
// count is required exactly; "string" is a string or a number, "integer" an
// integer-valued number, "boolean" a boolean) and answers wrong arguments
// with its failure value instead of a Lua error. The functions reach the
// controller of the host that registered them, never one a script put in
// the globals; when the global `InstallerController` is missing or no longer
// that controller, they fail as with wrong arguments.
#pragma once

#include "zelutils/zeltext/CowString.h"

struct lua_State;

namespace instlogic {

class InstallerController;

// Registers the functions as globals of the state. Runs inside a protected
// call.
void registerHostFunctions(lua_State* state, InstallerController& controller);

// The folder into which the running custom action's files were extracted
// (empty until the custom-action runner sets it). One text for the process,
// guarded by a mutex: actions run on several threads.
void setCustomActionExecFolder(const zelutils::CowString& folder);
zelutils::CowString getCustomActionExecFolder();

}  // namespace instlogic
