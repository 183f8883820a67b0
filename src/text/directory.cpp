#include "text/directory.h"

#include "failure/failure.h"

namespace arkivate {

// Both parts are views into `path`, which must outlive them.
PathParts SplitLastPart(std::string_view path) {
  const auto cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {std::string_view(), path};
  // The separator stays with the directory, so "C:A.LOG" gives "C:" and "A.LOG", and the parts
  // join without adding one.
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::string AsciiUpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string FirstMatchingName(Platform& platform, std::string_view pattern) {
  const auto names = platform.MatchingNames(pattern);
  return names.empty() ? std::string() : names.front();
}

void DeleteMatching(Platform& platform, std::string_view pattern) {
  if (pattern.empty()) Fail(kBadArgument, Place::kEmptyPattern, "no file named to delete");
  const auto names = platform.MatchingNames(pattern);
  if (names.empty()) {
    Fail(kFileNotFound, Place::kNoMatch,
         "cannot delete " + std::string(pattern) + ": no such file");
  }
  const std::string directory(SplitLastPart(pattern).directory);
  // Removed as every name the run removes is: where the host keeps one
  // (another user's file in a sticky directory, say), the run fails there.
  for (const auto& name : names) {
    const std::string path = directory + name;
    if (const auto why = platform.RemoveName(path))
      Fail(kAccessDenied, Place::kDeleteRefused, "cannot delete " + path + ": " + *why);
  }
}

}  // namespace arkivate
