// Finding and deleting files by DOS name or pattern. In the last part of a
// pattern "?" stands for any one character and "*" for the rest of the name
// or of the extension; a pattern ending in ":" or "\" stands for every file
// of that directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace arkivate {

// A DOS path cut after its last "\", "/" or ":": "C:\A\B.LOG" gives
// "C:\A\" and "B.LOG"; a path without one has no directory part.
struct PathParts {
  std::string_view directory;
  std::string_view name;
};
PathParts SplitLastPart(std::string_view path);

// A name as the file system reports it: ASCII letters in upper case.
std::string AsciiUpperCase(std::string_view name);

// The name (upper case, no directory) of the first regular file that matches,
// or the empty text. Code 76 when a directory of the pattern is missing.
std::string FirstMatchingName(Platform& platform, std::string_view pattern);

// Deletes every regular file that matches, one after the other, durably.
// Code 5 for an empty pattern, 53 when nothing matches; a file that the host
// will not let go fails with code 75 (a host error with its own), and the
// files deleted before it stay deleted.
void DeleteMatching(Platform& platform, std::string_view pattern);

}  // namespace arkivate
