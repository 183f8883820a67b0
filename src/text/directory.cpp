#include "text/directory.h"

#include "text/failure.h"

namespace arkivate {
namespace {

constexpr int kPlaceEmptyPattern = 25;
constexpr int kPlaceNoMatch = 26;

// The directory part of a pattern, with its closing separator or colon.
std::string_view DirectoryPart(std::string_view pattern) {
  const auto cut = pattern.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
}

}  // namespace

std::string FirstMatchingName(Platform& platform, std::string_view pattern) {
  const auto names = platform.MatchingNames(pattern);
  return names.empty() ? std::string() : names.front();
}

void DeleteMatching(Platform& platform, std::string_view pattern) {
  if (pattern.empty()) Fail(kBadArgument, kPlaceEmptyPattern, "no file named to delete");
  const auto names = platform.MatchingNames(pattern);
  if (names.empty()) {
    Fail(kFileNotFound, kPlaceNoMatch, "cannot delete " + std::string(pattern) + ": no such file");
  }
  const std::string directory(DirectoryPart(pattern));
  for (const auto& name : names) platform.DeleteFile(directory + name);
}

}  // namespace arkivate
