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

// Holds the file at `hostPath` (used with `base`), waiting a moment for
// others to let go; nothing when another program keeps it open. Where the
// file system grants no leases, the file is held as well as the host can
// (Alone() is false). `shown` names it; `resolve` turns a DOS path into a
// host path for MoveTo.
std::unique_ptr<HeldFile> HoldPosixFile(int base, const std::string& hostPath,
                                        const std::string& shown,
                                        std::function<std::string(std::string_view)> resolve);

}  // namespace arkivate::posix
