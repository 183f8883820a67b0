// A file held alone on a POSIX host: under a write lease, which the host
// grants only while no other descriptor of the file is open, and which makes
// any other open wait until the lease is let go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace arkivate::posix {

// Holds the file `name` in the open directory `directory`, waiting a
// moment for others to let go; nothing when another program keeps it open.
// Where the file system grants no leases, the file is held as well as the
// host can (Alone() is false). The held file takes `directory` over (and
// closes it): it is moved and removed in that directory, never one reached
// by name again. `shown` names it; `resolve` turns a DOS path into the
// name MoveTo gives it there.
std::unique_ptr<HeldFile> HoldPosixFile(int directory, const std::string& name,
                                        const std::string& shown,
                                        std::function<std::string(std::string_view)> resolve);

}  // namespace arkivate::posix
