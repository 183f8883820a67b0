// The texts the run takes from its host: the date, the current directory and
// the command tail, in the forms the rest of the program relies on.
#pragma once

#include <string>

#include "platform/platform.h"

namespace arkivate {

// "MM-DD-YYYY", e.g. "03-07-1998" for the 7th of March 1998. A host that
// gives no date of that form, with a month 01-12, a day 01-31 and a
// four-digit year from 1000 on, fails the run: an archive named from it
// would have another name's form.
std::string TodayText(Platform& platform);

// Drive letter, ":", "\" and the path without a closing backslash; "C:\" for
// a root directory.
std::string CurrentDirectoryText(Platform& platform);

// The text after the program name, leading blanks removed (tabs kept),
// trailing blanks and letter case kept.
std::string CommandTail(Platform& platform);

}  // namespace arkivate
