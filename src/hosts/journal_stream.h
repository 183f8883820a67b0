// Whether standard error is the systemd journal. systemd names the stream
// it connects to a service's stderr in JOURNAL_STREAM as "DEVICE:INODE";
// only where fd 2 is still that very stream does a line carry a level
// prefix, so that output redirected by hand never shows one.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace arkivate {

// True when `value` (JOURNAL_STREAM) is "DEVICE:INODE" in decimal and names
// exactly this device and inode.
bool JournalStreamNames(std::string_view value, std::uint64_t device, std::uint64_t inode);

// JOURNAL_STREAM against fstat of fd 2.
bool StandardErrorIsTheJournal();

// "<3>" for a failure, "<4>" for a warning, "<6>" for a note: the syslog
// levels err, warning and info, as the journal reads them off a line.
std::string_view JournalPrefix(Severity severity);

}  // namespace arkivate
