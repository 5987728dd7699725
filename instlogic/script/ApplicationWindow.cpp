/*
 * Holds one process-wide window handle in an atomic, so threads can share it without a lock.
 */
#include "instlogic/script/ApplicationWindow.h"

#include <atomic>

namespace instlogic {
namespace {

std::atomic<HWND> mainWindow{nullptr};

}  // namespace

HWND applicationMainWindow() { return mainWindow.load(); }

void setApplicationMainWindow(HWND window) { mainWindow.store(window); }

}  // namespace instlogic
