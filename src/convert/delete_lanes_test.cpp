#include "convert/delete_lanes.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"

namespace arkivate {
namespace {

using Columns = std::array<ColumnSpec, kColumnCount>;

// The lanes' places as a walk reads them from the run's plan.
struct LanePlaces {
  std::array<std::size_t, DeleteLanes::kLanes> laneFrom;
  std::size_t laneStrings;
};

// The test as the cutter takes it: the lanes, then Confirm where the run
// needs it.
bool Drops(const DeleteTest& test, const char* line) {
  bool hit = false;
#if ARKIVATE_VECTOR_DELETE_TEST
  const LanePlaces places{test.lanes().from, test.lanes().count};
  hit = LanesHit(places, test.lanes().strings.data(), line);
#endif
  return test.slow() ? test.Confirm(line, hit) : hit;
}

// Whether a delete string begins a field it fits in, one by one.
bool DropsPlainly(const ColumnCuts& cuts, const std::string& line) {
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    const auto from = static_cast<std::size_t>(cuts.start[k] - 1);
    const auto length = static_cast<std::size_t>(cuts.length[k]);
    for (const DeleteString& d : cuts.deleteStrings) {
      if (length >= d.text.size() && line.compare(from, d.text.size(), d.text) == 0) return true;
    }
  }
  return false;
}

// A line that holds every column whole: the lanes (up to four fields), the
// fields past them and strings longer than eight bytes answer as a plain
// search does.
TEST(DeleteTest, AnswersAsAPlainSearchOfEveryField) {
  Columns fifth = BuiltInSettings("C:\\TERM").columns;
  fifth[4] = {40, 9, "ROUTE"};
  Columns narrow = fifth;
  narrow[2].length = 2;  // shorter than every string
  const std::vector<std::pair<const char*, Columns>> layouts = {
      {"built-in", BuiltInSettings("C:\\TERM").columns},
      {"a fifth field", fifth},
      {"a narrow field", narrow}};
  const std::vector<std::vector<std::string>> stringSets = {
      {"SWITCH"},
      {"DL1ABC-5", "to DB0AAA"},        // eight bytes, and more than eight
      {"10:15", "DB0AAA-1X", "12/03"},  // the first eight match, the ninth not
      {"SW", "DL", "12", "10", "DB", "to"},
      {"5:02"},       // only the fifth field begins with it
      {"5:02 to D"},  // the same, more than eight bytes
  };
  const std::vector<std::string> lines = {
      "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30",
      "SWITCH     via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  00:00:30",
      "XX         via DB0XYZ 99/03/1997 99:15:02 to DB0AAA-2  99:47:30",
      "XX         via DB0XYZ 99/03/1997 99:15:02 xx DB0AAA-1  99:47:30",
      "XX         via DB0XYZ 99/03/1997 10:15:02 xx DB0AAA-1  99:47:30",
  };
  for (const auto& [layout, columns] : layouts) {
    for (const std::vector<std::string>& strings : stringSets) {
      const ColumnCuts cuts = PrepareCuts(columns, strings);
      const DeleteTest test(cuts);
      for (const std::string& line : lines) {
        const std::string padded = line + std::string(kBufferSlack, ' ');
        EXPECT_EQ(Drops(test, padded.data()), DropsPlainly(cuts, line))
            << layout << ", " << strings.front() << " and " << strings.size() - 1
            << " more, line \"" << line << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace arkivate
