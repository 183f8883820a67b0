// The three header lines (and more when a label is pushed onto a line of
// its own) that open every archive: the title, the five labels over their
// columns, and a separator.
#pragma once

#include <array>
#include <string>

#include "core/identity_texts.h"
#include "core/settings.h"
#include "text/text_file.h"

namespace arkivate {

// Where the archive header puts its labels (columns counted from 1) and how
// long the separator line under them is. Numbers as computed: each becomes
// a whole number where the header is written.
struct HeaderLayout {
  std::array<float, kColumnCount> labelColumns{};
  float separatorLength = 0;
};

// P1 = 3, each next label two to the right of its field's first output
// column ("> " widens the fourth), and a separator of (sum of the five
// lengths + 3). Never fails: columns too wide for the header (a number
// beyond 16 bits, a separator beyond the longest text) fail the conversion
// when it writes the header, the one ending that unusable columns have,
// wherever the sum breaks.
HeaderLayout ComputeHeaderLayout(const std::array<ColumnSpec, kColumnCount>& columns);

// The separator line: "=" repeated separatorLength times; none for a
// negative length (such columns then fail on the first line converted).
// Code 6 beyond 16 bits, 15 beyond the longest text.
std::string SeparatorLine(const HeaderLayout& layout);

// The header into the archive, each line ended with CR LF; the labels land
// in their columns by the writer's own rule (TabTo). Fails as SeparatorLine.
void WriteArchiveHeader(TextFileWriter& archive, const Settings& settings,
                        const HeaderLayout& layout, const IdentityTexts& ids);

}  // namespace arkivate
