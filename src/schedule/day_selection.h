// Whether today is an archiving day, and the day lists that "EVERY n" picks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arkivate {

// A DayList longer than this has more than 31 entries; the rest is ignored.
inline constexpr std::size_t kMaxDayListLength = 93;

// The DayList of "EVERY n" for n = 1..7 and 10; no value (no change) for any
// other number, fractions included.
std::optional<std::string> EveryPreset(float n);

// "EVERY n" as the configuration wrote its key, with the days it means:
// "EVERY 7: 01,08,15,22,29".
std::string EveryAsWritten(std::string_view key, float n, std::string_view days);

// True when the list begins with "*" or is exactly "ALL", or when one of its
// two-character entries (at positions 1, 4, 7, ...) equals the day of
// `todayText` ("MM-DD-YYYY") byte for byte.
bool IsArchiveDay(std::string_view dayList, std::string_view todayText);

}  // namespace arkivate
