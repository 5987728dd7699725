// The messages of a run without windows: every message and question goes to
// standard error and to the log; questions take the default answer (Yes), so
// that an unattended run never waits for anybody.
#pragma once

#include "zelutils/MessageDisplay.h"

namespace installer {

class ConsoleMessageDisplay : public zelutils::MessageDisplay {
 public:
  std::int32_t ask(const zelutils::CowString& text, std::uint32_t flags) override;
  void showWarning(const zelutils::CowString& text) override;
  void showInfo(const zelutils::CowString& text) override;
  void showError(const zelutils::CowString& text) override;
  void showOther(const zelutils::CowString& text) override;
};

}  // namespace installer
