// Everything the program shows on the console, each report a fixed sequence
// of console operations so that blanks, zones and line breaks follow from
// the console model.
#pragma once

#include "convert/archive_naming.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "text/console.h"

namespace arkivate {

enum class MessageKind {
  kPreviouslyConverted,
  kNotSelected,
  kConfigurationMissing,
  kSourceNotFound
};

// An empty line, the two banner lines in the second zone, the web address
// line and an empty line.
void ShowBanner(Console& console, const IdentityTexts& ids);

// The title line, the message line of the kind (with one more empty line for
// kSourceNotFound), then the banner.
void ShowMessageBlock(Console& console, MessageKind kind, const IdentityTexts& ids);

// The name, version and " has converted", then the source and archive paths.
void ShowSuccessReport(Console& console, const IdentityTexts& ids, const ArchivePaths& paths);

// The usage lines, the settings in force, the title and the banner.
void ShowUsageReport(Console& console, const Settings& settings, const IdentityTexts& ids);

// After the usage report, for --help only: the long options.
void ShowLongOptions(Console& console);

// --version: the name, the version of the build and the licence.
void ShowVersion(Console& console);

}  // namespace arkivate
