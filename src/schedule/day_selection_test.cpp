/*
 * Asks IsArchiveDay about each date of a 31-day month and compares the accepted days as one
 * string, so an extra match fails a row just as a missing one does. The preset rows go through the
 * same helper, which ties the lists EveryPreset returns to the way the matcher cuts them.
 */
#include "schedule/day_selection.h"

#include <gtest/gtest.h>

namespace arkivate {
namespace {

// The days of a 31-day month that a list selects, as "01 08 ...".
std::string SelectedDays(std::string_view dayList) {
  std::string days;
  for (int d = 1; d <= 31; ++d) {
    // Ten characters and the terminating zero fill this exactly; the day stands at offset 3, where
    // IsArchiveDay takes it from.
    char today[11];
    std::snprintf(today, sizeof today, "01-%02d-2026", d);
    if (IsArchiveDay(dayList, today)) days += (days.empty() ? "" : " ") + std::string(today + 3, 2);
  }
  return days;
}

TEST(IsArchiveDay, ListsAreCutAtFixedPlaces) {
  struct Row {
    const char* list;
    const char* days;
  };
  const Row rows[] = {
      {"01,08,15,22,29", "01 08 15 22 29"},
      {"01,09,17,25", "01 09 17 25"},
      {"15", "15"},
      {"1,9,17,25", ""},         // entries "1,", ",9", ",1", "7,": never a day
      {"01 15;20", "01 15 20"},  // separators are not looked at
      {"", ""},
      {"0", ""},  // an entry cut short never matches
      {"01,1", "01"},
      {"*",
       "01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
       "31"},
      {"*junk",
       "01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
       "31"},
      {"ALL",
       "01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
       "31"},
      {"all", ""},
      {"ALL,01", ""},  // not exactly ALL; entries "AL", ",0"
      {"ab,cd", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(SelectedDays(row.list), row.days) << "list \"" << row.list << "\"";
}

TEST(IsArchiveDay, EntriesBeyondTheThirtyFirstAreIgnored) {
  std::string list;
  // 31 entries of three characters make 93, the full kMaxDayListLength, so a "05" added at offset
  // 93 is cut off.
  for (int i = 0; i < 31; ++i) list += "00,";
  EXPECT_EQ(SelectedDays(list + "05"), "");
  // After 90 characters "05" is the 31st entry, at offsets 90 and 91, and still counts.
  EXPECT_EQ(SelectedDays(list.substr(0, 90) + "05"), "05");
}

TEST(EveryPreset, TheTableAndNoChangeForOtherNumbers) {
  struct Row {
    float n;
    const char* days;
  };
  const Row rows[] = {
      {1,
       "01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 "
       "31"},
      {2, "02 04 06 08 10 12 14 16 18 20 22 24 26 28 30"},
      {3, "01 04 07 10 13 16 19 22 25 28"},
      {4, "01 05 09 13 17 21 25 29"},
      {5, "01 06 11 16 21 26 30"},
      {6, "01 07 13 19 25 31"},
      {7, "01 08 15 22 29"},
      {10, "01 10 20 30"},
  };
  for (const auto& row : rows) {
    const auto list = EveryPreset(row.n);
    // Stops the test here, since the next check dereferences the optional.
    ASSERT_TRUE(list) << "EVERY " << row.n;
    EXPECT_EQ(SelectedDays(*list), row.days) << "EVERY " << row.n;
  }
  // Compares the text itself, because SelectedDays would not notice other separators.
  EXPECT_EQ(*EveryPreset(7), "01,08,15,22,29");
  // 7.5 would pass for 7 if the number were cut to an int before the comparison.
  for (float n : {0.0f, 8.0f, 9.0f, 11.0f, -7.0f, 7.5f, 100.0f}) EXPECT_FALSE(EveryPreset(n)) << n;
}

}  // namespace
}  // namespace arkivate
