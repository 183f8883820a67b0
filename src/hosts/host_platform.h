// The platform of the host the program was built for: POSIX, or Windows.
// Each implementation lives in its own file; main takes whichever is built.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace arkivate {

// The platform of this process: the date read now, the current directory,
// the command tail, standard output and standard error; and the questions
// a dry run asks of it.
std::unique_ptr<Host> MakeHostPlatform(int argc, char** argv);

}  // namespace arkivate
