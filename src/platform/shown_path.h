// A path as an operator finds it on stderr: the DOS path the run uses,
// with the host's own name for it beside it where the two differ.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace arkivate {

// "C:\TERM\LOGS\19970307.LOG (/home/ham/term/LOGS/19970307.LOG)": the DOS
// path with an empty part between two separators shown once (the built-in
// save path ends in "\", and a name joined to it doubles it), then the host
// path in brackets when there is one that differs.
std::string PathBesideHost(std::string_view dosPath, std::string_view hostPath);

// The same, the host path asked of `files` (which changes nothing).
std::string ShownPath(ConversionFiles& files, std::string_view dosPath);

}  // namespace arkivate
