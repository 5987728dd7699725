// What the prerequisites page shows for the states of its four check rows,
// and how a finished update check and the download counters turn into what
// the page shows. Pure functions: the texts come translated.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace installer {

// The icon of a check row.
enum class RowIcon { Success, Failure, Warning };

// Integrity: 0 checking, 1 validated, 2 corrupted.
zelutils::CowString integrityText(std::int32_t status);
// The platform row by the device check's code, reported text and device kind.
zelutils::CowString platformText(std::int32_t code, const zelutils::CowString& text,
                                 std::int32_t deviceKind);
// The platform row's icon: success only for a valid device of a known kind.
RowIcon platformIcon(std::int32_t code, std::int32_t deviceKind);
// Internet: 0 checking, 1 available, 2 none.
zelutils::CowString internetText(std::int32_t status);
// Updates: 0 scanning to 7 rejected.
zelutils::CowString updateText(std::int32_t status);

// The update row after the update check ended with `code`.
struct UpdateRow {
  std::int32_t status;
  RowIcon icon;
};
// code 0 is a received bulletin, unless the run waits for a newer installer
// and none is offered (then 2, not found); the bulletin's status picks
// among completed, partial and rejected. Codes 1, 2, 3 and 5 are
// unreachable, not found, corrupted and cancelled; any other code leaves
// the status as it was.
UpdateRow updateRowFor(std::int32_t code, std::int32_t currentStatus, std::int32_t bulletinStatus,
                       bool awaitedInstallerMissing, bool updateRequired);

// The share of a download done, 0 to 100 (more than announced counts as
// 100); -1 while nothing was announced.
int downloadPercent(std::uint64_t doneKb, std::uint64_t totalKb);

}  // namespace installer
