// A regular file of a POSIX host open for reading.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace arkivate::posix {

// Takes over `fd`, a regular file open for reading; `dosPath` names it in
// diagnostics.
std::unique_ptr<InputFile> MakeInputFile(int fd, std::string dosPath);

}  // namespace arkivate::posix
