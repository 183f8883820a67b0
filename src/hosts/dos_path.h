// DOS paths on a POSIX host, as pure text rules: drive C: is the host root
// and the current drive; "\" and "/" both separate parts; names are matched
// without regard to ASCII letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arkivate {

// The parts of the host path that a DOS path names, from the root. A path
// with no separator after its drive, or with no drive, is relative to
// `currentParts`, unless it starts with a separator. Empty parts and "." are
// skipped, ".." goes up (never above the root). Code 76 for a drive other
// than C:.
std::vector<std::string> HostPathParts(std::string_view dosPath,
                                       const std::vector<std::string>& currentParts);

// "/home/ham/term" -> {"home", "ham", "term"}.
std::vector<std::string> SplitHostPath(std::string_view hostPath);

// "/" followed by the parts joined by "/".
std::string JoinHostPath(const std::vector<std::string>& parts);

// "C:\home\ham\term" for the host directory /home/ham/term, "C:\" for /.
std::string DosDirectoryText(std::string_view hostPath);

bool HasWildcard(std::string_view name);

// True when `name` matches the DOS pattern: name and extension (split at the
// last ".") are matched apart; "?" is any one character, "*" the rest of the
// name or of the extension; letters match without regard to ASCII case. A
// pattern without a "." matches names without an extension only.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace arkivate
