#include "convert/line_cutter.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "config/built_in_settings.h"

namespace arkivate {
namespace {

using Columns = std::array<ColumnSpec, kColumnCount>;

Columns BuiltInColumns() { return BuiltInSettings("C:\\TERM").columns; }

// Whether the cutter cuts its lines in the built-in places, and in which.
std::optional<std::size_t> BuiltInStrings(const LineCutter& cutter) {
  return cutter.WithPlaces([](const auto& places) -> std::optional<std::size_t> {
    if constexpr (std::is_same_v<std::decay_t<decltype(places)>, PlanPlaces>) {
      return std::nullopt;
    } else {
      return places.laneStrings;
    }
  });
}

// The built-in columns are what nearly every log has: they must take the
// places compiled in (else every run is slower, with the same bytes).
TEST(LineCutter, TheBuiltInColumnsTakeTheBuiltInPlaces) {
  struct Row {
    std::vector<std::string> strings;
    std::optional<std::size_t> builtIn;
  };
  const std::vector<Row> rows = {
      {{}, 0},
      {{"SWITCH"}, 1},
      {{"SWITCH", "00:00"}, 2},
      {{"DL1", "10", "12/03/1997"}, 3},
      {{"DL1", "10", "12/03/1997", "DB0"}, 4},
      {{"DL1", "10", "12/03/1997", "DB0", "SW"}, std::nullopt},  // more than the walks made
      {{"12/03/1997"}, 1},    // only the two long fields: the other lanes test nothing
      {{"SWITCH     v"}, 0},  // no field long enough: no lane at all
  };
  for (const Row& row : rows) {
    const ColumnCuts cuts = PrepareCuts(BuiltInColumns(), row.strings);
    const LineCutter cutter(cuts);
#if ARKIVATE_VECTOR_DELETE_TEST
    const std::optional<std::size_t> expected = row.builtIn;
#else
    // No lanes: every string is tested the slow way, in the places of none.
    const std::optional<std::size_t> expected = 0;
#endif
    EXPECT_EQ(BuiltInStrings(cutter), expected) << row.strings.size() << " delete strings";
  }

  Columns other = BuiltInColumns();
  other[4] = {62, 3, "MORE"};
  const std::vector<std::string> strings = {"SWITCH"};
  const ColumnCuts cuts = PrepareCuts(other, strings);
  EXPECT_EQ(BuiltInStrings(LineCutter(cuts)), std::nullopt) << "a fifth column";
}

// Put in the plan's places and in the places the cutter chose writes what
// ConvertLine makes of the line, its CR LF after it.
TEST(LineCutter, EveryPlacesTypeCutsAsConvertLine) {
  Columns fifth = BuiltInColumns();
  fifth[4] = {40, 9, "ROUTE"};
  Columns wide = {{{1, 60, "A"}, {61, 1, "B"}, {62, 3, "C"}, {70, 50, "D"}, {0, 0, "E"}}};
  const std::vector<std::pair<const char*, Columns>> layouts = {
      {"built-in", BuiltInColumns()}, {"a fifth column", fifth}, {"wide fields", wide}};
  const std::vector<std::vector<std::string>> stringSets = {
      {},
      {"SWITCH"},
      {"SWITCH", "00:00"},
      {"DL1ABC-5", "via", "10:47:30"},
      {"12/03/1997 10", "DB0AAA-1", "SW", "00"}};
  const std::vector<std::string> lines = {
      "",
      "DL1ABC",
      "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30",
      "SWITCH     via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30",
      "DL2XYZ     via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  00:00:30 and more text",
      "DL2XYZ     via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:4",
      std::string(200, 'x'),
  };
  for (const auto& [layout, columns] : layouts) {
    for (const std::vector<std::string>& strings : stringSets) {
      const ColumnCuts cuts = PrepareCuts(columns, strings);
      const LineCutter cutter(cuts);
      for (const std::string& line : lines) {
        const std::optional<std::string> expected = ConvertLine(line, columns, strings);
        const std::string want = expected ? *expected + "\r\n" : "";
        const std::string padded = line + std::string(kBufferSlack, ' ');
        const auto put = [&](const auto& places) {
          std::string out(cutter.maxOutput() + kBufferSlack, '\0');
          out.resize(cutter.Put(places, cutter.plan(), padded.data(), line.size(), out.data()));
          return out;
        };
        const std::string what = std::string(layout) + ", " + std::to_string(strings.size()) +
                                 " delete strings, line \"" + line + "\"";
        EXPECT_EQ(put(cutter.plan().places), want) << what << ", the plan's places";
        EXPECT_EQ(cutter.WithPlaces(put), want) << what << ", the places chosen";
      }
    }
  }
}

}  // namespace
}  // namespace arkivate
