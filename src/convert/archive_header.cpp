/*
 * Turns the five column lengths into label positions and a separator length, then writes the
 * title, label and separator lines from them. The layout stays in floating point until a line is
 * written.
 */
#include "convert/archive_header.h"

#include "convert/line_bytes.h"
#include "text/numbers.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr float kFirstLabelColumn = 3;
constexpr float kMarkerWidth = static_cast<float>(kArchiveMarker.size());

}  // namespace

HeaderLayout ComputeHeaderLayout(const std::array<ColumnSpec, kColumnCount>& columns) {
  HeaderLayout layout;
  auto& p = layout.labelColumns;
  // Built-in lengths 11, 11, 6, 6 and 0 give 3, 14, 25, 25 + 6 + 2 = 33 and 39, and a separator of
  // 3 + 34 = 37.
  p[0] = kFirstLabelColumn;
  p[1] = p[0] + columns[0].length;
  p[2] = p[1] + columns[1].length;
  p[3] = p[2] + columns[2].length + kMarkerWidth;
  p[4] = p[3] + columns[3].length;
  layout.separatorLength = 3;
  for (const auto& column : columns) layout.separatorLength += column.length;
  return layout;
}

std::string SeparatorLine(const HeaderLayout& layout) {
  const int whole = ToWholeNumber(layout.separatorLength);
  return whole > 0 ? RepeatChar("=", whole) : std::string();
}

void WriteArchiveHeader(TextFileWriter& archive, const Settings& settings,
                        const HeaderLayout& layout, const IdentityTexts& ids) {
  archive.Write("-" + ids.nameSeparator + ids.titleLine);
  archive.EndLine();
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    // An empty label still gets its tab, so the built-in header line ends in spaces.
    archive.TabTo(ToWholeNumber(layout.labelColumns[k]));
    archive.Write(settings.columns[k].label);
  }
  archive.EndLine();
  archive.Write(SeparatorLine(layout));
  archive.EndLine();
}

}  // namespace arkivate
