/*
 * Supplies an installer script with its globals: registerHostApi first lists the platform accesses
 * that may be bound, then fills the globals inside a protected call. The list has to come first,
 * because pushHalObject leaves an object empty when its platform is not in it. The base runner's
 * loadScript calls this for each script text.
 */
#include "instlogic/script/InstallerScriptHost.h"

#include "instlogic/script/ScriptEnumerators.h"
#include "instlogic/script/ScriptHostFunctions.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

InstallerScriptHost::InstallerScriptHost(InstallerController& controller)
    : controller_(controller) {}

// The finalisers of the Hal objects use halObjects_: the state goes first.
InstallerScriptHost::~InstallerScriptHost() { closeState(); }

bool InstallerScriptHost::registerHostApi() {
  halObjects_.setBindablePlatforms({controller_.getHalIn().get(), controller_.getHalInAdmin().get(),
                                    controller_.getHalOut().get(),
                                    controller_.getHalOutAdmin().get()});
  // On a Lua error this returns false, and the globals set up to then remain.
  return protectedCall(&registerProtected, this);
}

int InstallerScriptHost::registerProtected(lua_State* state) {
  auto* host = static_cast<InstallerScriptHost*>(lua_touserdata(state, 1));
  InstallerController& controller = host->controller_;

  pushEnumerators(state);
  lua_setglobal(state, "Enumerators");
  // Creates the metatable that the objects below need.
  registerHalClass(state);

  lua_pushlightuserdata(state, &controller);
  lua_setglobal(state, "InstallerController");
  pushHalObject(state, host->useAdminInstallerSide_ ? controller.getHalInAdmin().get()
                                                    : controller.getHalIn().get());
  lua_setglobal(state, "HalIn");
  pushHalObject(state, controller.getHalInAdmin().get());
  lua_setglobal(state, "HalInAdmin");
  pushHalObject(state, controller.getHalOut().get());
  lua_setglobal(state, "HalOut");
  // Shares HalOut's platform but has its own cell, so the two compare unequal.
  pushHalObject(state, controller.getHalOut().get());
  lua_setglobal(state, "HalOutBase");
  pushHalObject(state, controller.getHalOutAdmin().get());
  lua_setglobal(state, "HalOutAdmin");
  registerHostFunctions(state, controller);
  return 0;
}

}  // namespace instlogic
