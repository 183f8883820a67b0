// An archive (or the default configuration) on a POSIX host: written where
// nobody sees it, made durable, then given its name only if the name is
// still free, so that it appears complete or not at all.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace arkivate::posix {

// A file that will be named `name` in `directory` (a host path used with
// `base`). Unnamed (O_TMPFILE) where the file system has it and `unnamed`
// is set, else under the temporary name kTemporaryFileName in the same
// directory. `shown` names it in diagnostics.
std::unique_ptr<OutputFile> CreateArchiveFile(int base, const std::string& directory,
                                              const std::string& name, const std::string& shown,
                                              bool unnamed);

}  // namespace arkivate::posix
