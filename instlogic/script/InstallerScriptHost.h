// The runner every installer script runs in. Before a script text is
// compiled it gives the script the installer's host API: the constants of
// `Enumerators`, the class `Hal`, a Hal object for each of the controller's
// platform-access handles (`HalIn`, `HalInAdmin`, `HalOut`, `HalOutBase`,
// `HalOutAdmin`) and the controller itself as an opaque value
// (`InstallerController`), then the global functions of
// ScriptHostFunctions.h.
#pragma once

#include "instlogic/script/HalAccessLuaWrapper.h"
#include "instlogic/script/LuaScriptRunner.h"

namespace instlogic {

class InstallerController;

class InstallerScriptHost : public LuaScriptRunner {
 public:
  explicit InstallerScriptHost(InstallerController& controller);
  ~InstallerScriptHost() override;

  // When set, `HalIn` refers to the controller's HalInAdmin handle (the
  // redistributables' set-up scripts).
  void setAdministrative(bool administrative) { useAdminInstallerSide_ = administrative; }

  bool registerHostApi() override;

  InstallerController& controller() const { return controller_; }
  HalObjects& halObjects() { return halObjects_; }

 private:
  static int registerProtected(lua_State* state);

  InstallerController& controller_;
  bool useAdminInstallerSide_ = false;
  HalObjects halObjects_;
};

}  // namespace instlogic
