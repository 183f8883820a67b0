/*
 * Translates between DOS paths and host paths and matches names against DOS wildcard patterns. A
 * DOS path is resolved into a list of components, which JoinHostPath turns into an absolute host
 * path; DosDirectoryText goes the other way, splitting a host path first. All of it works on text
 * alone, without asking the disk, so components keep the case they were given. Letter case is
 * ignored only in comparisons, and only for ASCII letters.
 */
#include "hosts/dos_path.h"

#include "failure/failure.h"

namespace arkivate {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Matches one half (name or extension) of a DOS pattern.
bool MatchesHalf(std::string_view text, std::string_view pattern) {
  // A '*' accepts the rest of the text at once, so whatever follows it in the pattern is ignored:
  // "A*B" matches "AC". A '?' needs a character to stand for, so "A?" does not match "A".
  std::size_t i = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (i == text.size()) return false;
    if (p != '?' && AsciiUpper(p) != AsciiUpper(text[i])) return false;
    ++i;
  }
  return i == text.size();
}

void SplitAtLastDot(std::string_view text, std::string_view& name, std::string_view& extension,
                    bool& hasDot) {
  // "A.B.LOG" gives "A.B" and "LOG". Both views point into the caller's text.
  const auto dot = text.rfind('.');
  hasDot = dot != std::string_view::npos;
  name = hasDot ? text.substr(0, dot) : text;
  extension = hasDot ? text.substr(dot + 1) : std::string_view();
}

}  // namespace

std::vector<std::string> HostPathParts(std::string_view dosPath,
                                       const std::vector<std::string>& currentParts) {
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (AsciiUpper(rest[0]) != 'C') {
      Fail(kPathNotFound, Place::kPosixOtherDrive,
           "cannot use " + std::string(dosPath) + ": drive " + std::string(1, rest[0]) +
               ": does not exist");
    }
    rest.remove_prefix(2);
  }
  std::vector<std::string> parts;
  // "C:LOGS" has no separator after the drive, so it starts from the current directory just as
  // "LOGS" does.
  if (rest.empty() || !IsSeparator(rest.front())) parts = currentParts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    const std::size_t begin = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    const std::string_view part = rest.substr(begin, i - begin);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." stays there, so "\..\LOGS" gives just "LOGS".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

std::vector<std::string> SplitHostPath(std::string_view hostPath) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < hostPath.size()) {
    while (i < hostPath.size() && hostPath[i] == '/') ++i;
    const std::size_t begin = i;
    while (i < hostPath.size() && hostPath[i] != '/') ++i;
    if (i > begin) parts.emplace_back(hostPath.substr(begin, i - begin));
  }
  return parts;
}

std::string JoinHostPath(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const auto& part : parts) path += "/" + part;
  return path;
}

std::string DosDirectoryText(std::string_view hostPath) {
  std::string text = "C:";
  const auto parts = SplitHostPath(hostPath);
  // The root keeps its backslash because HostPathParts reads a bare "C:" as the current directory.
  if (parts.empty()) return text + "\\";
  for (const auto& part : parts) text += "\\" + part;
  return text;
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  std::string_view nameBase, nameExtension, patternBase, patternExtension;
  bool nameHasDot = false, patternHasDot = false;
  SplitAtLastDot(name, nameBase, nameExtension, nameHasDot);
  SplitAtLastDot(pattern, patternBase, patternExtension, patternHasDot);
  // "*" therefore does not match "A.LOG", while "*.*" does match "README", whose extension counts
  // as empty.
  if (!patternHasDot && nameHasDot) return false;
  return MatchesHalf(nameBase, patternBase) && MatchesHalf(nameExtension, patternExtension);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace arkivate
