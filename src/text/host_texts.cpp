/*
 * Passes three queries on to the platform; only the command tail is altered, and one made of
 * blanks alone becomes empty.
 */
#include "text/host_texts.h"

namespace arkivate {

std::string TodayText(Platform& platform) { return platform.TodayText(); }

std::string CurrentDirectoryText(Platform& platform) { return platform.CurrentDirectoryText(); }

std::string CommandTail(Platform& platform) {
  const std::string tail = platform.CommandTail();
  const auto first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

}  // namespace arkivate
