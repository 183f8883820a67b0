/*
 * Takes the host's texts from the platform: the date must pass a form check or the run fails, the
 * command tail loses its leading blanks, and the current directory passes through as given.
 */
#include "text/host_texts.h"

#include <string_view>

#include "failure/failure.h"

namespace arkivate {

namespace {

bool IsDateText(std::string_view text) {
  // The length is tested first, so that each fixed index below lies inside the text.
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
  for (const std::size_t at : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int month = number(0, 2), day = number(3, 2), year = number(6, 4);
  // Month lengths are not looked at: "02-31-2000" passes, "02-32-2000" does not.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1000;
}

}  // namespace

std::string TodayText(Platform& platform) {
  std::string today = platform.TodayText();
  if (!IsDateText(today)) {
    Fail(kDeviceError, Place::kBadDate,
         "cannot tell today's date: the system's clock gives \"" + today +
             "\", which is not a date of a four-digit year; nothing is read or written");
  }
  return today;
}

std::string CurrentDirectoryText(Platform& platform) { return platform.CurrentDirectoryText(); }

std::string CommandTail(Platform& platform) {
  const std::string tail = platform.CommandTail();
  const auto first = tail.find_first_not_of(' ');
  // A tail of blanks alone gives npos, on which substr would throw.
  return first == std::string::npos ? std::string() : tail.substr(first);
}

}  // namespace arkivate
