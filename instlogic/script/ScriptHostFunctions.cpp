/*
 * Gives installer scripts their global functions: version checks, variable and feature changes,
 * file copies, message boxes and program starts. registerHostFunctions binds each table entry to a
 * closure that carries the controller's address, and each entry runs through guarded, which keeps
 * C++ exceptions out of Lua. A typical function checks the count and types of its arguments,
 * fetches the controller or one side's platform access, calls it and pushes the results. Bad
 * arguments are answered with a failure value or with no results, not with a Lua error. The
 * custom-action folder is the one changing state kept here, shared by the whole process behind a
 * lock.
 */
#include "instlogic/script/ScriptHostFunctions.h"

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "core/model/InstallData.h"
#include "core/settings/InstallerVariable.h"
#include "core/values/LanguageNames.h"
#include "core/values/OSVersion.h"
#include "core/values/Platforms.h"
#include "core/values/VersionNumber.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/script/ApplicationWindow.h"
#include "instlogic/script/HalAccessLuaWrapper.h"
#include "instlogic/script/ScriptText.h"
#include "instlogic/uninstall/InstalledProducts.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/shell/ShellExecute.h"
#include "shim/user/Windows.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Guards the folder below. customActionFolder returns a bare reference, so a caller has to hold
// this lock for as long as it uses the text.
std::mutex customActionFolderLock;
CowString& customActionFolder() {
  static CowString folder;
  return folder;
}

// ---- arguments

bool isStringArgument(lua_State* state, int index) {
  // Numbers pass because textArgument can turn them into text; a boolean, nil or table does not.
  const int type = lua_type(state, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

bool isIntegerArgument(lua_State* state, int index) {
  // The type check comes first because lua_tointegerx would also convert text: 3 and 3.0 pass, 3.5
  // and "3" do not.
  if (lua_type(state, index) != LUA_TNUMBER) return false;
  int isInteger = 0;
  lua_tointegerx(state, index, &isInteger);
  return isInteger != 0;
}

bool isBooleanArgument(lua_State* state, int index) {
  return lua_type(state, index) == LUA_TBOOLEAN;
}

// A string or number argument as text (numbers in Lua's own formatting).
CowString textArgument(lua_State* state, int index) {
  // Callers check isStringArgument first, since lua_tolstring gives null for other types. It also
  // turns a number into a string in its stack slot, so a check for a number has to come before
  // this call.
  std::size_t length = 0;
  const char* bytes = lua_tolstring(state, index, &length);
  return textFromScript(std::string_view(bytes, length));
}

void pushText(lua_State* state, const CowString& text) {
  const std::string bytes = textForScript(text);
  // Pushed with its length, so a zero character inside the text does not cut it short.
  lua_pushlstring(state, bytes.data(), bytes.size());
}

// The count must match exactly, and an explicit nil counts: f("a", nil) has two arguments.
bool hasArguments(lua_State* state, int count) { return lua_gettop(state) == count; }

// The controller kept with the function, while the global still names it.
InstallerController* controllerOf(lua_State* state) {
  // The upvalue is the one registerHostFunctions binds, and the index means the running C
  // function, so this works from any helper that function calls. The pointer returned comes from
  // the upvalue; the global is only compared with it, so a script that replaces the global gets
  // null here, not a call through its own value.
  void* kept = lua_touserdata(state, lua_upvalueindex(1));
  lua_getglobal(state, "InstallerController");
  const bool same = lua_type(state, -1) == LUA_TLIGHTUSERDATA && lua_touserdata(state, -1) == kept;
  lua_pop(state, 1);
  return same ? static_cast<InstallerController*>(kept) : nullptr;
}

// The handle argument as a table handle (0, never valid, when it does not fit).
std::uint32_t handleArgument(lua_State* state, int index) {
  // Checking the range before the cast keeps large numbers from wrapping onto a real handle:
  // 4294967297 gives 0, not 1, and -1 gives 0 too.
  const lua_Integer value = lua_tointeger(state, index);
  return value > 0 && value <= lua_Integer(UINT32_MAX) ? static_cast<std::uint32_t>(value) : 0;
}

// The platform access of the side's Hal object: the global HalIn when the
// boolean argument at the index is true, else HalOut; null when that global
// is not a Hal object with a platform access.
platform::PlatformAccess* sidePlatform(lua_State* state, int index) {
  // lua_toboolean takes any value, so callers check isBooleanArgument first; a missing argument
  // would otherwise quietly choose HalOut.
  lua_getglobal(state, lua_toboolean(state, index) ? "HalIn" : "HalOut");
  platform::PlatformAccess* platform = halObjectPlatform(state, -1);
  lua_pop(state, 1);
  return platform;
}

// The failure results of a function answering (value, ok): value, false.
int pushFailedPair(lua_State* state, lua_Integer value) {
  // The value is only a filler that may equal a real answer, so a script has to look at the second
  // result to recognise a failure.
  lua_pushinteger(state, value);
  lua_pushboolean(state, 0);
  return 2;
}

// ---- the functions

int queryProductState(lua_State* state) {
  // The arguments are not looked at; the answer is false for whatever product is asked about.
  lua_pushboolean(state, 0);
  return 1;
}

// No services on the device.
int serviceUnsupported(lua_State* state) {
  // Stands behind all five KI_Service names in the table and ignores the arguments.
  lua_pushinteger(state, -1);
  return 1;
}

int getCustomActionExecFolderFunction(lua_State* state) {
  pushText(state, getCustomActionExecFolder());
  return 1;
}

// Stores an error code for getRedistLastError to return later. With true the code is the second
// argument; with false it is the installer side's own last error, but the second argument must
// still be an integer or nothing is stored.
int setRedistLastError(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  if (controller == nullptr || !hasArguments(state, 2) || !isBooleanArgument(state, 1) ||
      !isIntegerArgument(state, 2)) {
    return 0;
  }
  if (lua_toboolean(state, 1)) {
    // Narrowed to 32 bits, so a larger number loses its upper half.
    controller->setRedistLastError(static_cast<std::int32_t>(lua_tointeger(state, 2)));
  } else {
    controller->setRedistLastError(controller->getHalIn()->getLastError());
  }
  return 0;
}

int getRedistLastError(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  // 0 also stands for a missing controller, so a script cannot tell that case from a stored 0.
  lua_pushinteger(state, controller != nullptr ? controller->getRedistLastError() : 0);
  return 1;
}

int overrideLaunchProgram(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  // Both texts are required. A call with one argument changes nothing and the script gets no
  // result that says so.
  if (controller == nullptr || !hasArguments(state, 2) || !isStringArgument(state, 1) ||
      !isStringArgument(state, 2)) {
    return 0;
  }
  controller->overrideLaunchProgram(textArgument(state, 1), textArgument(state, 2));
  return 0;
}

int enableInstallOnFeatSel(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  // Only a real boolean counts: 1 or "true" leaves the setting as it was.
  if (controller == nullptr || !hasArguments(state, 1) || !isBooleanArgument(state, 1)) return 0;
  controller->setInstallOnFeatureSelection(lua_toboolean(state, 1) != 0);
  return 0;
}

int hasMadeChanges(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  lua_pushboolean(state, controller != nullptr && controller->hasMadeChanges());
  return 1;
}

// Returns the comparison of the first version with the second, then true. Bad arguments and texts
// that do not parse both give -1 and false, but only the texts that do not parse are logged.
int compareVersions(lua_State* state) {
  if (!hasArguments(state, 2) || !isStringArgument(state, 1) || !isStringArgument(state, 2)) {
    return pushFailedPair(state, -1);
  }
  const CowString first = textArgument(state, 1);
  const CowString second = textArgument(state, 2);
  core::VersionNumber a;
  core::VersionNumber b;
  // The first text is parsed first, and if it fails the second is not tried; neither number is
  // used unless both parsed.
  if (!a.parse(first) || !b.parse(second)) {
    logInfo(u"Failed comparing values");
    return pushFailedPair(state, -1);
  }
  const int comparison = core::VersionNumber::compare(a, b);
  logInfo(CowString(u"Comparing ") + first + u" with " + second + u":" +
          zelutils::formatString(u"%d", comparison));
  lua_pushinteger(state, comparison);
  lua_pushboolean(state, 1);
  return 2;
}

// Returns the number that the list of installed products gives for the text. A script passes it
// back as the handle of the other KI_InstalledProduct functions. -1 answers a wrong call, and
// handleArgument turns it into 0 if the script uses it as a handle.
int installedProductLoad(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  if (controller == nullptr || !hasArguments(state, 1) || !isStringArgument(state, 1)) {
    lua_pushinteger(state, -1);
    return 1;
  }
  lua_pushinteger(state, controller->getInstalledProducts()->load(textArgument(state, 1)));
  return 1;
}

// The installed log of the handle argument, when the arguments are a handle
// and `strings` strings.
std::shared_ptr<InstalledLog> installedLogArgument(lua_State* state, int strings) {
  InstallerController* controller = controllerOf(state);
  // The handle is counted apart from the strings: with strings = 2 the call must have exactly
  // three arguments, and the loop below checks indexes 2 and 3.
  if (controller == nullptr || !hasArguments(state, 1 + strings) || !isIntegerArgument(state, 1)) {
    return nullptr;
  }
  for (int index = 2; index <= 1 + strings; ++index) {
    if (!isStringArgument(state, index)) return nullptr;
  }
  return controller->getInstalledProducts()->getLog(handleArgument(state, 1));
}

int installedProductIsFeatureInstalled(lua_State* state) {
  const std::shared_ptr<InstalledLog> log = installedLogArgument(state, 1);
  // False covers a wrong call, a handle without a log and a feature that is not in the log; the
  // script cannot tell them apart.
  lua_pushboolean(state, log != nullptr && log->findFeature(textArgument(state, 2)) != nullptr);
  return 1;
}

int installedProductInstallerSupport(lua_State* state) {
  const std::shared_ptr<InstalledLog> log = installedLogArgument(state, 1);
  bool supported = false;
  if (log != nullptr) {
    // A name other than RoboActions asks for no capability bits, and (capabilities & 0) == 0
    // holds, so such a name gives true for any log that was found.
    const std::int32_t required =
        textArgument(state, 2) == u"RoboActions" ? kCapabilityRoboActions : 0;
    supported = (log->getCapabilities() & required) == required;
  }
  lua_pushboolean(state, supported);
  return 1;
}

// Queues a removal for an installed product: handle, action name, text for the action. Nothing is
// returned, so a refused call looks the same to the script as a queued one.
int installedProductSendActions(lua_State* state) {
  const std::shared_ptr<InstalledLog> log = installedLogArgument(state, 2);
  if (log == nullptr || (log->getCapabilities() & kCapabilityRoboActions) == 0) return 0;
  // The action name is compared without case, so "Remove" works as well; any other action is
  // dropped.
  if (zelutils::compareNoCase(textArgument(state, 2), CowString(u"remove")) != 0) return 0;
  // Not null here: installedLogArgument returns a log only after the same check has passed, and no
  // script code has run since.
  InstallerController* controller = controllerOf(state);
  controller->getInstalledProducts()->queueAction(handleArgument(state, 1), QueuedAction::kRemove,
                                                  textArgument(state, 3));
  return 0;
}

// The text of a one-string-argument call, expanded for one side.
int solveFolder(lua_State* state, bool installerSide) {
  InstallerController* controller = controllerOf(state);
  CowString expanded;
  // On a wrong call the text stays empty and is still pushed, so the script gets a string in every
  // case.
  if (controller != nullptr && hasArguments(state, 1) && isStringArgument(state, 1)) {
    controller->expandVariablesOnSide(expanded, installerSide, textArgument(state, 1));
  }
  pushText(state, expanded);
  return 1;
}

int solveInHalFolder(lua_State* state) { return solveFolder(state, true); }
int solveOutHalFolder(lua_State* state) { return solveFolder(state, false); }

// Returns the installer's language as text. The format "d" gives the decimal identifier, so 1033
// becomes "1033"; "5" gives the language tag; any other format gives the empty text.
int formatLanguage(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  CowString text;
  if (controller != nullptr && hasArguments(state, 1) && isStringArgument(state, 1)) {
    const CowString format = textArgument(state, 1);
    if (format == u"d") {
      text = zelutils::formatString(u"%u", static_cast<unsigned>(controller->getLanguageId()));
    } else if (format == u"5" && !core::languageTag(controller->getLanguageId(), text)) {
      text = CowString();
    }
  }
  pushText(state, text);
  return 1;
}

// Copies a file from one of the controller's sides to the other.
int copyFileBetweenSides(lua_State* state, bool fromTarget) {
  InstallerController* controller = controllerOf(state);
  if (controller == nullptr || !hasArguments(state, 2) || !isStringArgument(state, 1) ||
      !isStringArgument(state, 2)) {
    lua_pushinteger(state, -1);
    return 1;
  }
  // fromTarget makes HalOut the source and HalIn the destination. The first path is read on the
  // source side, the second on the destination side.
  const auto source = fromTarget ? controller->getHalOut() : controller->getHalIn();
  const auto target = fromTarget ? controller->getHalIn() : controller->getHalOut();
  const bool copied = platform::copyFileBetweenPlatforms(source, textArgument(state, 1), target,
                                                         textArgument(state, 2));
  lua_pushinteger(state, copied ? 1 : 0);
  return 1;
}

int copyFileFromOutToInHal(lua_State* state) { return copyFileBetweenSides(state, true); }
int copyFileFromInToOutHal(lua_State* state) { return copyFileBetweenSides(state, false); }

int getVariableValue(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  CowString value;
  if (controller != nullptr && hasArguments(state, 1) && isStringArgument(state, 1)) {
    CowString name = textArgument(state, 1);
    const std::u16string_view view = name.view();
    // A script may give the name with or without brackets: Name becomes <Name>, while <Name> stays
    // as it is. The empty test comes first because front and back need at least one character. The
    // view points into the name, so it must not be used once the name has been replaced.
    if (view.empty() || view.front() != u'<' || view.back() != u'>') {
      name = CowString(u"<") + name + u">";
    }
    // A failed expansion may leave text behind, so it is cleared and the script gets the empty
    // text.
    if (!controller->expandVariables(name, *controller->getHalOut(), value)) value = CowString();
  }
  pushText(state, value);
  return 1;
}

// Changes the install data, which has no lock: it runs on the thread of the
// hook that runs the script, while the user interface does not read the
// variables.
int setVariableValue(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  if (controller == nullptr || !hasArguments(state, 2) || !isStringArgument(state, 1) ||
      !isStringArgument(state, 2)) {
    lua_pushinteger(state, -1);
    return 1;
  }
  const CowString name = textArgument(state, 1);
  core::InstallerVariableList& variables = controller->getInstallData().installerVariables();
  // An existing variable is changed in place and a new one is added only when the name is unknown,
  // so setting the same name twice through here does not add a second entry.
  std::shared_ptr<core::InstallerVariable> variable = variables.findByName(name);
  if (!variable) {
    variable = std::make_shared<core::InstallerVariable>(name);
    variables.add(variable);
  }
  // Every earlier definition goes first, so the new text for all platforms is the only one left
  // and none for a single platform can take its place.
  variable->clearDefinitions();
  variable->setDefinition(core::PlatformAll, 0, textArgument(state, 2));
  lua_pushinteger(state, 1);
  return 1;
}

// True only when the name finds an element and that element is in the controller's set of selected
// features. An unknown name gives false, the same as a feature that is not selected.
int isFeatureSelected(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  bool selected = false;
  if (controller != nullptr && hasArguments(state, 1) && isStringArgument(state, 1)) {
    const auto feature = controller->getInstallData().findElement(textArgument(state, 1));
    selected = feature != nullptr && controller->getSelectedFeatures().count(feature) != 0;
  }
  lua_pushboolean(state, selected);
  return 1;
}

// Changes the install data, which has no lock: it runs on the thread of the
// hook that runs the script, while the user interface does not read the
// feature tree. A category (whose parent is the unnamed root) is never
// removed: that would take every feature or the extra data from the run.
int hideFeature(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  if (controller == nullptr || !hasArguments(state, 1) || !isStringArgument(state, 1)) return 0;
  const auto feature = controller->getInstallData().findElement(textArgument(state, 1));
  // An unknown name and an element without a parent both end here without a change.
  if (feature == nullptr || feature->parent() == nullptr) return 0;
  feature->parent()->removeSubFeature(feature);
  return 0;
}

// HalWrapper(hal): a new Hal object for the same platform access.
int halWrapper(lua_State* state) {
  if (!hasArguments(state, 1)) return 0;
  platform::PlatformAccess* platform = halObjectPlatform(state, 1);
  // An argument that is not a Hal object gives no result, so an assignment in the script receives
  // nil.
  if (platform == nullptr) return 0;
  pushHalObject(state, platform);
  return 1;
}

// Compares the version of a file on one side with a version text. The first argument chooses the
// side, true for HalIn and false for HalOut. The file's version is the left operand of the
// comparison.
int checkFileVersion(lua_State* state) {
  if (!hasArguments(state, 3) || !isBooleanArgument(state, 1) || !isStringArgument(state, 2) ||
      !isStringArgument(state, 3)) {
    return pushFailedPair(state, 0);
  }
  const CowString path = textArgument(state, 2);
  const CowString versionText = textArgument(state, 3);
  platform::PlatformAccess* platform = sidePlatform(state, 1);
  std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
  core::VersionNumber wanted;
  // A missing platform access, a file without a readable version and a text that does not parse
  // share one log line and one answer, 0 and false. 0 may also mean equal versions, so the second
  // result decides.
  if (platform == nullptr || !platform->getFileVersion(path, major, minor, build, revision) ||
      !wanted.parse(versionText)) {
    logInfo(u"Failed comparing file version");
    return pushFailedPair(state, 0);
  }
  const core::VersionNumber fileVersion = core::VersionNumber::fromParts(
      static_cast<std::int32_t>(major), static_cast<std::int32_t>(minor),
      static_cast<std::int32_t>(build), static_cast<std::int32_t>(revision));
  const int comparison = core::VersionNumber::compare(fileVersion, wanted);
  logInfo(CowString(u"Comparing file ") + path + u" version (" + fileVersion.toString() +
          u") with " + versionText + u":" + zelutils::formatString(u"%d", comparison));
  lua_pushinteger(state, comparison);
  lua_pushboolean(state, 1);
  return 2;
}

// The comparison of the side's running version with the named one.
int compareOsVersion(lua_State* state, bool newerCounts) {
  if (!hasArguments(state, 2) || !isBooleanArgument(state, 1) || !isStringArgument(state, 2)) {
    return pushFailedPair(state, 0);
  }
  // The kind is 0 for a name that is not known, which is refused below before its version number
  // is looked up.
  const std::int32_t kind = core::osVersionKind(textArgument(state, 2));
  platform::PlatformAccess* platform = sidePlatform(state, 1);
  std::uint32_t major = 0, minor = 0, build = 0;
  bool isServer = false;
  if (kind == 0 || platform == nullptr || !platform->getOSVersion(major, minor, build, isServer)) {
    return pushFailedPair(state, 0);
  }
  // The last part is fixed at 0 because getOSVersion reports only three, so a named version can be
  // equal only if its fourth part compares as 0.
  const core::VersionNumber running = core::VersionNumber::fromParts(
      static_cast<std::int32_t>(major), static_cast<std::int32_t>(minor),
      static_cast<std::int32_t>(build), 0);
  const int comparison = core::VersionNumber::compare(running, core::osVersionNumber(kind));
  // An equal version also counts as newer: on the very system that is named, KI_IsOSNewerThan and
  // KI_IsOSEqualTo both give true.
  lua_pushboolean(state, newerCounts ? comparison >= 0 : comparison == 0);
  lua_pushboolean(state, 1);
  return 2;
}

int isOSNewerThan(lua_State* state) { return compareOsVersion(state, true); }
int isOSEqualTo(lua_State* state) { return compareOsVersion(state, false); }

// The side's getOSVersion, when the argument is one boolean.
bool sideOsVersion(lua_State* state, std::uint32_t& build, bool& isServer) {
  if (!hasArguments(state, 1) || !isBooleanArgument(state, 1)) return false;
  platform::PlatformAccess* platform = sidePlatform(state, 1);
  std::uint32_t major = 0, minor = 0;
  return platform != nullptr && platform->getOSVersion(major, minor, build, isServer);
}

int isOSServer(lua_State* state) {
  std::uint32_t build = 0;
  bool isServer = false;
  // The flag is read only after the query has succeeded; any failure gives false.
  lua_pushboolean(state, sideOsVersion(state, build, isServer) && isServer);
  return 1;
}

int getOSServicePack(lua_State* state) {
  std::uint32_t build = 0;
  bool isServer = false;
  // A failed query may already have written to the variable, so it is set back to 0 before it is
  // pushed.
  if (!sideOsVersion(state, build, isServer)) build = 0;
  lua_pushinteger(state, build);
  return 1;
}

// The message-box type of a button-set name.
std::uint32_t messageBoxType(const CowString& buttons) {
  struct ButtonSet {
    const char16_t* name;
    std::uint32_t type;
  };
  static constexpr ButtonSet kButtonSets[] = {
      {u"MB_YESNO", zelutils::kBoxYesNo | zelutils::kBoxIconQuestion},
      {u"MB_YESNOCANCEL", zelutils::kBoxYesNoCancel | zelutils::kBoxIconQuestion},
      {u"MB_OKCANCEL", zelutils::kBoxOkCancel},
      {u"MB_RETRYCANCEL", zelutils::kBoxRetryCancel | zelutils::kBoxIconQuestion},
  };
  // Compared without case, so "mb_yesno" gives the yes/no box with the question icon. An unknown
  // name falls through to the plain OK box.
  for (const ButtonSet& set : kButtonSets) {
    if (zelutils::compareNoCase(buttons, CowString(set.name)) == 0) return set.type;
  }
  return zelutils::kBoxOk;
}

// KI_MessageBox(text [, buttons]): the button set counts only in a call with
// exactly two arguments; any other call shows an OK box.
int messageBox(lua_State* state) {
  if (lua_gettop(state) < 1 || !isStringArgument(state, 1)) {
    lua_pushinteger(state, -1);
    return 1;
  }
  // A second argument of another type is not refused; the box then has only the OK button.
  const std::uint32_t type = hasArguments(state, 2) && isStringArgument(state, 2)
                                 ? messageBoxType(textArgument(state, 2))
                                 : zelutils::kBoxOk;
  const std::int32_t answer = zelutils::showMessageBox(
      GetForegroundWindow(), textArgument(state, 1), u"KORVAN Installer", type);
  lua_pushinteger(state, answer);
  return 1;
}

// KI_ShellExecuteEx(verb, file): opens the file with the verb, owned by the
// application's main window.
int shellExecute(lua_State* state) {
  if (!hasArguments(state, 2) || !isStringArgument(state, 1) || !isStringArgument(state, 2)) {
    lua_pushinteger(state, -1);
    return 1;
  }
  // Both texts are kept in locals because the structure below holds bare pointers into them;
  // taking c_str from temporaries would leave those pointers dangling by the time of the call.
  const CowString verb = textArgument(state, 1);
  const CowString file = textArgument(state, 2);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = applicationMainWindow();
  info.lpVerb = verb.c_str();
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOW;
  lua_pushinteger(state, ShellExecuteExW(&info) ? 1 : 0);
  return 1;
}

// KI_InstallMsi(package [, install [, quiet]]): msiexec on the target side
// with the package below the custom-action folder.
int installMsi(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  const int count = lua_gettop(state);
  // Only the arguments that are present are checked, so KI_InstallMsi("a.msi") is valid, while an
  // explicit nil as the second argument is refused because it counts as present. Arguments after
  // the third are ignored.
  if (controller == nullptr || count < 1 || !isStringArgument(state, 1) ||
      (count >= 2 && !isBooleanArgument(state, 2)) ||
      (count >= 3 && !isBooleanArgument(state, 3))) {
    return pushFailedPair(state, -1);
  }
  // Left out, install defaults to true and quiet to false.
  const bool install = count < 2 || lua_toboolean(state, 2) != 0;
  const bool quiet = count >= 3 && lua_toboolean(state, 3) != 0;
  // The next line turns forward slashes into backslashes in the whole path, so a script may write
  // sub/a.msi.
  CowString package = platform::joinPath(getCustomActionExecFolder(), textArgument(state, 1));
  package.replaceChar(u'/', u'\\');
  CowString program;
  controller->expandVariablesOnSide(program, false, u"<SYSTEM>\\msiexec.exe");
  // The quotes keep a path with spaces in one argument. For a quiet removal of C:\My Files\a.msi
  // the line is: /x "C:\My Files\a.msi" /q.
  CowString commandLine = CowString(install ? u"/i " : u"/x ") + u"\"" + package + u"\"";
  if (quiet) commandLine = commandLine + u" /q";
  std::uint32_t exitCode = 0;
  const bool ran = controller->getHalOut()->executeProcess(program, commandLine, 0, exitCode);
  // The second result says only that the process ran. Its exit code is passed on unjudged, so a
  // script has to check the first result as well to know whether the package went in.
  if (ran) {
    lua_pushinteger(state, exitCode);
  } else {
    lua_pushinteger(state, -1);
  }
  lua_pushboolean(state, ran);
  return 2;
}

// The RegAsm.exe of a bitness and framework; null for any other pair.
const char16_t* regAsmProgram(lua_Integer bits, lua_Integer framework) {
  // Only 32 or 64 bits with framework 2 or 4 have a program; for any other pair runRegAsm answers
  // false without starting anything.
  if (bits == 32 && framework == 4) {
    return u"<WINDOWS>\\Microsoft.NET\\Framework\\v4.0.30319\\RegAsm.exe";
  }
  if (bits == 32 && framework == 2) {
    return u"<WINDOWS>\\Microsoft.NET\\Framework\\v2.0.50727\\RegAsm.exe";
  }
  if (bits == 64 && framework == 4) {
    return u"<WINDOWS>\\Microsoft.NET\\Framework64\\v4.0.30319\\RegAsm.exe";
  }
  if (bits == 64 && framework == 2) {
    return u"<WINDOWS>\\Microsoft.NET\\Framework64\\v2.0.50727\\RegAsm.exe";
  }
  return nullptr;
}

// KI_RegAsm and KI_UnregAsm(assembly, bits, framework [, options]).
int runRegAsm(lua_State* state, bool registering) {
  InstallerController* controller = controllerOf(state);
  const char16_t* programPattern = nullptr;
  // The pattern stays null after a failed check, so the one test below covers a missing
  // controller, wrong arguments and an unknown pair alike.
  if (controller != nullptr && lua_gettop(state) >= 3 && isStringArgument(state, 1) &&
      isIntegerArgument(state, 2) && isIntegerArgument(state, 3)) {
    programPattern = regAsmProgram(lua_tointeger(state, 2), lua_tointeger(state, 3));
  }
  if (programPattern == nullptr) {
    lua_pushboolean(state, 0);
    return 1;
  }
  CowString program;
  controller->expandVariablesOnSide(program, false, programPattern);
  CowString assembly;
  // The assembly path may contain variables too; they are expanded for the target side, where the
  // program runs.
  controller->expandVariablesOnSide(assembly, false, textArgument(state, 1));
  CowString options;
  // Only a real string replaces the default options. A number, nil or a missing fourth argument
  // keeps them, while an empty string runs the program with no options.
  if (lua_type(state, 4) == LUA_TSTRING) {
    options = textArgument(state, 4);
  } else {
    options = registering ? u"/tlb /codebase /silent" : u"/unregister /silent";
  }
  // For registration with the defaults and C:\a.dll this gives: "C:\a.dll" /tlb /codebase /silent.
  const CowString commandLine = CowString(u"\"") + assembly + u"\" " + options;
  platform::PlatformAccess& target = *controller->getHalOut();
  std::uint32_t exitCode = 0;
  const bool ran = target.executeProcess(program, commandLine, 0, exitCode);
  const CowString name = CowString(u"REGASM: ") + program + u" " + commandLine;
  // Unlike KI_InstallMsi, a nonzero exit code counts as failure here, and the script gets only
  // true or false; the code itself goes to the log.
  if (!ran || exitCode != 0) {
    // A run that did not start has no exit code: its error stands in.
    logSystemError(name, ran ? exitCode : static_cast<std::uint32_t>(target.getLastError()));
    lua_pushboolean(state, 0);
    return 1;
  }
  logInfo(name);
  lua_pushboolean(state, 1);
  return 1;
}

int regAsm(lua_State* state) { return runRegAsm(state, true); }
int unregAsm(lua_State* state) { return runRegAsm(state, false); }

int getCustomLanguageFileName(lua_State* state) {
  InstallerController* controller = controllerOf(state);
  CowString name;
  // Any argument at all makes the call a wrong one, and the answer is then the empty text.
  if (controller != nullptr && hasArguments(state, 0)) controller->customLanguageFileName(name);
  pushText(state, name);
  return 1;
}

// No C++ exception leaves a function (Lua's own errors are not
// std::exception and pass): one that cannot finish returns no results.
template <lua_CFunction function>
int guarded(lua_State* state) {
  // The wrapped function is a template argument, so each instance is itself a plain lua_CFunction
  // and upvalue 1 stays free for the controller.
  try {
    return function(state);
  } catch (const std::exception&) {
    // Zero results also discards whatever the function had pushed before it threw, so the script
    // sees nil and not a partial answer.
    return 0;
  }
}

// One global name and the wrapped function behind it. An entry put in without guarded would let
// exceptions out into Lua.
struct HostFunction {
  const char* name;
  lua_CFunction function;
};

// In the order scripts have always been given them.
constexpr HostFunction kHostFunctions[] = {
    {"HalWrapper", guarded<halWrapper>},
    {"KI_SolveInHalFolder", guarded<solveInHalFolder>},
    {"KI_SolveOutHalFolder", guarded<solveOutHalFolder>},
    {"KI_CheckFileVersion", guarded<checkFileVersion>},
    {"KI_QueryProductState", guarded<queryProductState>},
    {"KI_IsOSNewerThan", guarded<isOSNewerThan>},
    {"KI_IsOSEqualTo", guarded<isOSEqualTo>},
    {"KI_IsOSServer", guarded<isOSServer>},
    {"KI_GetOSServicePack", guarded<getOSServicePack>},
    {"KI_MessageBox", guarded<messageBox>},
    {"KI_FormatLanguage", guarded<formatLanguage>},
    {"KI_GetCustomActionExecFolder", guarded<getCustomActionExecFolderFunction>},
    {"KI_ServiceCreate", guarded<serviceUnsupported>},
    {"KI_ServiceDelete", guarded<serviceUnsupported>},
    {"KI_ServiceStart", guarded<serviceUnsupported>},
    {"KI_ServiceStop", guarded<serviceUnsupported>},
    {"KI_ServiceQueryStatus", guarded<serviceUnsupported>},
    {"KI_ShellExecuteEx", guarded<shellExecute>},
    {"KI_CopyFileFromOutToInHal", guarded<copyFileFromOutToInHal>},
    {"KI_CopyFileFromInToOutHal", guarded<copyFileFromInToOutHal>},
    {"KI_GetVariableValue", guarded<getVariableValue>},
    {"KI_SetVariableValue", guarded<setVariableValue>},
    {"KI_SetRedistLastError", guarded<setRedistLastError>},
    {"KI_GetRedistLastError", guarded<getRedistLastError>},
    {"KI_IsFeatureSelected", guarded<isFeatureSelected>},
    {"KI_OverrideLaunchProgram", guarded<overrideLaunchProgram>},
    {"KI_EnableInstallOnFeatSel", guarded<enableInstallOnFeatSel>},
    {"KI_InstallMsi", guarded<installMsi>},
    {"KI_RegAsm", guarded<regAsm>},
    {"KI_UnregAsm", guarded<unregAsm>},
    {"KI_HasMadeChanges", guarded<hasMadeChanges>},
    {"KI_GetCustomLanguageFileName", guarded<getCustomLanguageFileName>},
    {"KI_CompareVersions", guarded<compareVersions>},
    {"KI_InstalledProductLoad", guarded<installedProductLoad>},
    {"KI_InstalledProductIsFeatureInstalled", guarded<installedProductIsFeatureInstalled>},
    {"KI_InstalledProductInstallerSupport", guarded<installedProductInstallerSupport>},
    {"KI_InstalledProductSendActions", guarded<installedProductSendActions>},
    {"KI_HideFeature", guarded<hideFeature>},
};

}  // namespace

// Replaces the folder for the whole process, not for one script or controller; KI_InstallMsi calls
// that come later use the new one.
void setCustomActionExecFolder(const CowString& folder) {
  std::lock_guard guard(customActionFolderLock);
  customActionFolder() = folder;
}

CowString getCustomActionExecFolder() {
  std::lock_guard guard(customActionFolderLock);
  // The returned text is made before the guard lets go, so a caller never holds a reference to the
  // shared one.
  return customActionFolder();
}

// Sets every function as a global of the state, replacing a global of the same name. Only the
// controller's address is stored, so the controller has to outlive all calls from this state. The
// global InstallerController is not set here; until it holds the same address as light userdata,
// the functions that need a controller answer as if there were none.
void registerHostFunctions(lua_State* state, InstallerController& controller) {
  for (const HostFunction& entry : kHostFunctions) {
    lua_pushlightuserdata(state, &controller);
    // Takes the address just pushed off the stack as upvalue 1, where controllerOf looks for it,
    // and lua_setglobal then takes the closure, so each round leaves the stack at its height.
    lua_pushcclosure(state, entry.function, 1);
    lua_setglobal(state, entry.name);
  }
}

}  // namespace instlogic
