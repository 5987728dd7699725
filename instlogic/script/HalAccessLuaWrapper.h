// The Lua class `Hal`: script objects through which a script reaches one of
// the run's platform-access objects. A Hal object is a full userdata holding
// a pointer to a cell that the object owns; the cell holds the platform
// access (not owned: the controller keeps it alive for the run), or nothing
// for an empty object. Methods are called with a dot (HalOut.copyFile(a, b,
// false)): "__index" gives a function that holds its object as an upvalue.
//
// Nothing from a script is trusted: the constructor binds only the platform
// accesses the host allows, and every method and metamethod checks that its
// object is a live Hal object of this state before reading it. A method of
// an empty (or collected) object reports DBGCHK and returns no results.
// Registry keys and file handles travel as light userdata holding the
// stand-in's handle values, which the platform access validates.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include <lua.hpp>

#include "platform/PlatformAccess.h"

namespace instlogic {

// The cell of one Hal object.
struct HalCell {
  platform::PlatformAccess* platform = nullptr;
};

// What the Hal objects of one state may reach: the platform accesses a
// script may bind and the cells of the live objects. Owned by the script
// host, which outlives the finalisers of its state's objects.
class HalObjects {
 public:
  HalObjects() = default;
  ~HalObjects();
  HalObjects(const HalObjects&) = delete;
  HalObjects& operator=(const HalObjects&) = delete;

  void setBindablePlatforms(std::vector<platform::PlatformAccess*> platforms);
  bool isBindable(const platform::PlatformAccess* platform) const;

  // A new cell for the platform access (null: an empty object's cell).
  HalCell* newCell(platform::PlatformAccess* platform);
  void deleteCell(HalCell* cell);
  bool isLive(const HalCell* cell) const { return cells_.count(cell) != 0; }

 private:
  std::vector<platform::PlatformAccess*> bindable_;
  std::unordered_set<const HalCell*> cells_;
};

// Registers the global constructor `Hal` and the metatable "Hal" (its
// metamethods and each method name mapped to 256 + its row). Runs inside a
// protected call.
void registerHalClass(lua_State* state);
// Pushes a new Hal object bound to the platform access.
void pushHalObject(lua_State* state, platform::PlatformAccess* platform);
// The platform access of the live, non-empty Hal object at the index; null
// for an empty object and for any other value.
platform::PlatformAccess* halObjectPlatform(lua_State* state, int index);

}  // namespace instlogic
