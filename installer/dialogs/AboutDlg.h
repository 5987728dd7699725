// The About box: the product's name, version and revision date, the
// installer's own version and build date (shown by a tap on the small
// picture), the legal notice and the application icon.
#pragma once

#include <cstdint>

#include "core/values/VersionNumber.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "zelutils/zeltext/CowString.h"

namespace installer {

// "Version {1}" (translated) with the version text, followed by
// " (build {1})" (translated) when the build number is not empty.
zelutils::CowString formatVersionLine(const zelutils::CowString& version,
                                      const core::VersionNumber& build);
// Language 0: the text as it is. Otherwise the year-month-day text as the
// long date of that language; empty when it is no date or cannot be
// formatted.
zelutils::CowString formatRevisionDate(std::uint16_t language, const zelutils::CowString& date);

inline constexpr kfUiUtils::TemplateIdSet kAboutTemplates{{1, 159}, {1, 160}, {1, 161}, {1, 158}};

class AboutDlg : public kfUiUtils::CDlgBase {
 public:
  struct Content {
    std::uint16_t language = 0;
    zelutils::CowString caption;
    zelutils::CowString productName;
    zelutils::CowString version;
    core::VersionNumber build;
    zelutils::CowString date;  // year-month-day
    zelutils::CowString notice;
  };

  AboutDlg(Content content, CWnd* parent);

  bool OnInitDialog() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  const char* runtimeClassName() const override { return "AboutDlg"; }

 private:
  void showIcon();
  // Shows the installer's own version and date, or hides them again.
  void toggleOwnVersion();

  Content content_;
};

}  // namespace installer
