#include "text/host_texts.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "support/failure_of.h"
#include "support/test_platform.h"

namespace arkivate {
namespace {

using testing::PlaceOf;

// The clock's answer is checked before any name is formed from it: a
// failed clock or a year of other than four digits never names an archive.
TEST(TodayText, OnlyADateOfAFourDigitYearIsTaken) {
  struct Row {
    const char* today;
    bool taken;
  };
  const Row rows[] = {
      {"03-15-1997", true},        {"12-31-9999", true},
      {"01-01-1000", true},        {"", false},
      {"01-00--219246472", false}, {"03-15-0507", false},
      {"03-15-20507", false},      {"13-01-2000", false},
      {"00-10-2000", false},       {"02-32-2000", false},
      {"3-15-1997", false},        {"03/15/1997", false},
      {"03-15-19a7", false},
  };
  for (const Row& row : rows) {
    testing::TestHost host(row.today);
    if (row.taken) {
      EXPECT_EQ(TodayText(*host.platform), row.today) << row.today;
    } else {
      EXPECT_EQ(PlaceOf([&] { TodayText(*host.platform); }), static_cast<int>(Place::kBadDate))
          << row.today;
    }
  }
}

}  // namespace
}  // namespace arkivate
