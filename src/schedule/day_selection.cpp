#include "schedule/day_selection.h"

#include <array>
#include <utility>

namespace arkivate {

std::optional<std::string> EveryPreset(float n) {
  static constexpr std::array<std::pair<int, const char*>, 8> kPresets = {{
      {1, "*"},
      {2, "02,04,06,08,10,12,14,16,18,20,22,24,26,28,30"},
      {3, "01,04,07,10,13,16,19,22,25,28"},
      {4, "01,05,09,13,17,21,25,29"},
      {5, "01,06,11,16,21,26,30"},
      {6, "01,07,13,19,25,31"},
      {7, "01,08,15,22,29"},
      {10, "01,10,20,30"},
  }};
  for (const auto& [every, days] : kPresets) {
    if (n == static_cast<float>(every)) return std::string(days);
  }
  return std::nullopt;
}

std::string EveryAsWritten(std::string_view key, float n, std::string_view days) {
  return std::string(key) + " " + std::to_string(static_cast<int>(n)) + ": " + std::string(days);
}

bool IsArchiveDay(std::string_view dayList, std::string_view todayText) {
  if ((!dayList.empty() && dayList.front() == '*') || dayList == "ALL") return true;
  const std::string_view today =
      todayText.size() >= 5 ? todayText.substr(3, 2) : std::string_view();
  const std::string_view entries = dayList.substr(0, kMaxDayListLength);
  // Entries stand at fixed places; the character between two is never looked
  // at, and an entry cut short by the end of the list cannot match.
  for (std::size_t at = 0; at + 2 <= entries.size(); at += 3) {
    if (entries.substr(at, 2) == today) return true;
  }
  return false;
}

}  // namespace arkivate
