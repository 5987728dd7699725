/*
 * Keeps three replaceable callbacks and one fallback folder as process-wide values behind a single
 * mutex. Setters swap a callback under the lock; the asking functions copy it under the lock,
 * release the lock and then call the copy, or give the default when it is empty.
 */
#include "instlogic/wizard/ToolkitHooks.h"

#include <mutex>
#include <utility>

namespace instlogic {

namespace {

// A function-local static is built on first use, so a hook can be set even while other static
// objects are still being constructed.
std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

PpcScreenTest& ppcScreenTest() {
  static PpcScreenTest test;
  return test;
}

ImagesFolderTarget& imagesFolderTarget() {
  static ImagesFolderTarget target;
  return target;
}

FontCoverageTest& fontCoverageTest() {
  static FontCoverageTest test;
  return test;
}

zelutils::CowString& defaultImagesFolder() {
  static zelutils::CowString folder;
  return folder;
}

}  // namespace

void setPpcScreenTest(PpcScreenTest test) {
  std::lock_guard lock(hookMutex());
  ppcScreenTest() = std::move(test);
}

bool isPpcScreenClass() {
  // The call runs on a copy outside the lock: the mutex is not recursive, so a callback that used
  // a hook function itself would otherwise deadlock.
  PpcScreenTest test;
  {
    std::lock_guard lock(hookMutex());
    test = ppcScreenTest();
  }
  return test ? test() : false;
}

void setImagesFolderTarget(ImagesFolderTarget target) {
  std::lock_guard lock(hookMutex());
  imagesFolderTarget() = std::move(target);
}

void overrideImagesFolder(const zelutils::CowString& folder) {
  ImagesFolderTarget target;
  {
    std::lock_guard lock(hookMutex());
    target = imagesFolderTarget();
    // Kept only while no target is installed; with one, lastImagesFolder goes on returning the
    // older folder.
    if (!target) defaultImagesFolder() = folder;
  }
  if (target) target(folder);
}

zelutils::CowString lastImagesFolder() {
  std::lock_guard lock(hookMutex());
  return defaultImagesFolder();
}

void setFontCoverageTest(FontCoverageTest test) {
  std::lock_guard lock(hookMutex());
  fontCoverageTest() = std::move(test);
}

bool isTextCovered(platform::PlatformAccess& platform, void* deviceContext,
                   const zelutils::CowString& text) {
  FontCoverageTest test;
  {
    std::lock_guard lock(hookMutex());
    test = fontCoverageTest();
  }
  return test ? test(platform, deviceContext, text) : true;
}

}  // namespace instlogic
