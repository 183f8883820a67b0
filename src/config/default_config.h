// The configuration file written when none can be opened: 38 lines that
// document the format and hold the four settings that give the built-in
// values, so that the next run reads what this one assumed.
#pragma once

#include "core/identity_texts.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "text/console.h"

namespace arkivate {

// Creates programName + ".CFG" in the current directory, complete or not at
// all and never over an existing file, with the 38 lines and CR LF after
// each, then prints "Config File Saved". Failures pass on; the message is
// then not printed and no file is left.
void WriteDefaultConfig(Platform& platform, Console& console, const Settings& settings,
                        const IdentityTexts& ids);

// True when a first run that was stopped while it wrote the default file
// (on a file system that cannot write it unnamed) left it under the
// temporary name beside ARKIVATE.CFG: a regular file, not a link to one.
bool HasLeftoverDefaultConfig(Platform& platform, const Settings& settings);

// Removes that file. Only while this run holds its turn (see LockRun): the
// name is also the one an archive saved in this directory is written under.
void RemoveLeftoverDefaultConfig(Platform& platform, const Settings& settings);

}  // namespace arkivate
