#include <gtest/gtest.h>

#include "shim/user/User.h"
#include "testsupport/UiTest.h"

namespace {

class WindowsTest : public testsupport::UiTest {};

TEST_F(WindowsTest, Placeholder) { EXPECT_NE(GetDesktopWindow(), nullptr); }

}  // namespace
