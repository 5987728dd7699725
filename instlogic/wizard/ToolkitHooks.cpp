#include "instlogic/wizard/ToolkitHooks.h"

#include <mutex>
#include <utility>

#include "shim/kernel/SystemInfo.h"

namespace instlogic {

namespace {

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

ScreenClassSource& screenClassSource() {
  static ScreenClassSource source;
  return source;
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

std::int32_t screenClassOfWidth(int width) {
  switch (width) {
    case 320:
      return ScreenClassQvga;
    case 640:
    case 800:
      return ScreenClassPpcWide;
    default:
      return ScreenClassPpc;
  }
}

void setScreenClassSource(ScreenClassSource source) {
  std::lock_guard lock(hookMutex());
  screenClassSource() = std::move(source);
}

std::int32_t currentScreenClass() {
  ScreenClassSource source;
  {
    std::lock_guard lock(hookMutex());
    source = screenClassSource();
  }
  if (source) return source();
  return screenClassOfWidth(GetSystemMetrics(SM_CXSCREEN));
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
