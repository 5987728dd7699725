/*
 * Gives each test a known starting state in things the whole process shares: the report counter,
 * the assertion hook and the resources of the null module. The constructor zeroes the counter
 * before it installs the hook, then registers one dialog template; the destructor removes the
 * resources and the hook, so neither reaches the next test.
 */
#include "shim/mfc/tests/MfcTestSupport.h"

#include "zelutils/AssertionHook.h"

namespace mfctest {
namespace {

constexpr shim::DialogItemTemplate kPlainItems[] = {
    {.className = u"Edit",
     .id = kEdit,
     .x = 8,
     .y = 8,
     .cx = 100,
     .cy = 12,
     .style = WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {.className = u"Button",
     .text = u"Other",
     .id = kButton,
     .x = 8,
     .y = 24,
     .cx = 40,
     .cy = 14,
     .style = WS_VISIBLE | WS_TABSTOP},
    {.className = u"Button",
     .text = u"OK",
     .id = IDOK,
     .x = 8,
     .y = 44,
     .cx = 40,
     .cy = 14,
     .style = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {.className = u"Button",
     .text = u"Cancel",
     .id = IDCANCEL,
     .x = 56,
     .y = 44,
     .cx = 40,
     .cy = 14,
     .style = WS_VISIBLE | WS_TABSTOP},
};

constexpr shim::DialogTemplate kDialogs[] = {
    {.id = kPlainDialog,
     .x = 10,
     .y = 10,
     .cx = 120,
     .cy = 64,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
     .title = u"Program",
     .items = kPlainItems,
     .itemCount = std::size(kPlainItems)},
};

}  // namespace

std::atomic<int> MfcTest::checks_{0};

MfcTest::MfcTest() {
  checks_ = 0;
  // The lambda captures nothing and counts in a static member; the counter is atomic because tests
  // also run code on other threads.
  zelutils::setAssertionHook([](const char*, int, const char*) { ++checks_; });
  shim::unregisterResources(nullptr);
  EXPECT_TRUE(shim::registerResources(nullptr, shim::ResourceSet{.dialogs = kDialogs}));
}

MfcTest::~MfcTest() {
  shim::unregisterResources(nullptr);
  zelutils::setAssertionHook(nullptr);
}

void MfcTest::createTopLevel(CWnd& object, LPCWSTR title) {
  // A failed ASSERT leaves only this helper, so the calling test carries on with an object that
  // has no window.
  ASSERT_TRUE(object.CreateEx(0, AfxRegisterWndClass(0), title, WS_POPUP | WS_VISIBLE, 0, 0, 200,
                              150, nullptr, nullptr));
}

}  // namespace mfctest
