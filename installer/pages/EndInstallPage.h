// The end page: the outcome of the run as a title and a text, the optional
// post-installation action and the launch of the installed program, and
// Finish, which ends the wizard (reboot, launch, or the frame's normal end).
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace installer {

// What the end page's title and text depend on.
struct EndOutcome {
  bool makeConfig = false;
  zelutils::CowString configFile;   // {1} of a make_config run's text
  zelutils::CowString programName;  // {1} of the other texts
  std::int32_t mode = 0;            // the wizard mode
  std::int32_t state = 0;           // the run's result code
  bool failedFeatures = false;      // features were skipped after a failure
  std::int32_t restoreResult = 0;   // 1 partly restored, 2 fully restored
  bool autoReboot = false;          // the device reboots at the end
};

// The outcome text, translated.
zelutils::CowString endOutcomeText(const EndOutcome& outcome);
// The page title, translated (empty for what the table does not know).
zelutils::CowString endTitleText(const EndOutcome& outcome);

}  // namespace installer
