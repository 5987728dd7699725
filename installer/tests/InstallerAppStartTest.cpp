// The application object as the class library starts it: its main window
// class and the command words that skip the single-instance step.
#include <gtest/gtest.h>

#include "installer/CInstallerApp.h"
#include "testsupport/DeviceFixture.h"

namespace installer {
namespace {

using InstallerAppStartTest = testsupport::DeviceTest;

TEST_F(InstallerAppStartTest, SkipsTheSingleInstanceStepOnlyWhenTheOptionsSaySo) {
  CInstallerApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(std::u16string(app.m_pszMainWindowClass), u"KORVANInstallerWizard");
  struct Case {
    const char16_t* text;
    bool skips;
  };
  for (const Case& c :
       {Case{u"", false}, Case{u"silent_mode", false}, Case{u"dont_check_unique_instance", true},
        Case{u"query_min_ver_for_uninst 5.1", true},
        Case{u"update_mode bogus dont_check_unique_instance", false}}) {
    EXPECT_EQ(app.skipsSingleInstanceCheck(zelutils::CowString(c.text)), c.skips)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

}  // namespace
}  // namespace installer
