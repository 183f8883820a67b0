// The cutting rule: of each kept log line the five cut columns with "> "
// before the fourth; a line in which a cut field begins with a delete
// string is dropped. The same rule for every pass over the log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "text/text_file.h"

namespace arkivate {

// A delete string with its first (up to) eight bytes as a word and a mask,
// for a quick test that needs no branch.
struct DeleteString {
  std::string_view text;
  std::uint64_t prefix = 0;
  std::uint64_t mask = 0;
};

// The columns of a run as whole numbers, checked once. Column 5 takes part
// only when its length is above 0.
struct ColumnCuts {
  std::array<int, kColumnCount> start{};
  std::array<int, kColumnCount> length{};
  std::size_t activeColumns = 4;
  std::size_t fullLength = 0;               // a line this long holds every active column whole
  std::vector<DeleteString> deleteStrings;  // only those of two or more characters
};

// Code 5 for a start below 1 or a negative length in an active column, the
// failure that cutting any line would raise. The cuts hold views of the
// delete strings, which must outlive them: a temporary list is refused.
ColumnCuts PrepareCuts(const std::array<ColumnSpec, kColumnCount>& columns,
                       const std::vector<std::string>& deleteStrings);
ColumnCuts PrepareCuts(const std::array<ColumnSpec, kColumnCount>& columns,
                       std::vector<std::string>&& deleteStrings) = delete;

// The cut fields of `line` (views into it; field 5 empty when inactive);
// false when a delete string drops the line. Reads up to eight bytes past a
// field, so `line` must be followed by kBufferSlack readable bytes, as a
// line of TextFileReader is.
bool CutFields(std::string_view line, const ColumnCuts& cuts,
               std::array<std::string_view, kColumnCount>& fields);

// The archive line for one source line without its line end, or nothing
// when the line is dropped.
std::optional<std::string> ConvertLine(std::string_view line,
                                       const std::array<ColumnSpec, kColumnCount>& columns,
                                       const std::vector<std::string>& deleteStrings);

}  // namespace arkivate
