// `arkivate --verify`: every archive the checksum list names is read and
// hashed again and told intact, changed or missing; every archive in the
// save directory that the list does not name is said; a summary ends it.
// It only reads: nothing is written, and the run's turn is not taken.
#pragma once

#include <string_view>

#include "core/settings.h"
#include "platform/platform.h"
#include "text/console.h"

namespace arkivate {

// 0 when every listed archive is intact (an archive the list does not name
// is said, and fails nothing); 1 when one is changed or missing, or the
// list cannot be read or holds a line that is no checksum line. `quiet`:
// only the problems and the summary. `runDate` is "MM-DD-YYYY".
int RunVerify(Platform& platform, Console& console, const Settings& settings,
              std::string_view runDate, bool quiet);

}  // namespace arkivate
