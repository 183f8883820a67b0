#include "convert/line_conversion.h"

#include <algorithm>
#include <cstring>

#include "convert/line_bytes.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

bool IsActive(const ColumnSpec& column5) { return column5.length > 0; }

}  // namespace

ColumnCuts PrepareCuts(const std::array<ColumnSpec, kColumnCount>& columns,
                       const std::vector<std::string>& deleteStrings) {
  ColumnCuts cuts;
  cuts.activeColumns = IsActive(columns[4]) ? kColumnCount : kColumnCount - 1;
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    cuts.start[k] = ToWholeNumber(columns[k].start);
    cuts.length[k] = ToWholeNumber(columns[k].length);
    // The check that cutting a line makes, made once: a start below 1 or a
    // negative length fails here as it would on the first line.
    MidPart(std::string_view(), cuts.start[k], cuts.length[k]);
    cuts.fullLength =
        std::max(cuts.fullLength, static_cast<std::size_t>(cuts.start[k] - 1 + cuts.length[k]));
  }
  for (const auto& text : deleteStrings) {
    if (text.size() < 2) continue;
    DeleteString d;
    d.text = text;
    unsigned char prefix[8] = {}, mask[8] = {};
    for (std::size_t i = 0; i < 8 && i < text.size(); ++i) {
      prefix[i] = static_cast<unsigned char>(text[i]);
      mask[i] = 0xFF;
    }
    std::memcpy(&d.prefix, prefix, 8);
    std::memcpy(&d.mask, mask, 8);
    cuts.deleteStrings.push_back(d);
  }
  return cuts;
}

bool CutFields(std::string_view line, const ColumnCuts& cuts,
               std::array<std::string_view, kColumnCount>& fields) {
  // MidPart without its checks, which PrepareCuts has made; a line that
  // reaches past every column needs no bounds test at all.
  const char* text = line.data();
  if (line.size() >= cuts.fullLength) {
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      fields[k] =
          std::string_view(text + cuts.start[k] - 1, static_cast<std::size_t>(cuts.length[k]));
    }
  } else {
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      const auto start = static_cast<std::size_t>(cuts.start[k] - 1);
      // An empty field past the end still points into the line's buffer.
      fields[k] = start < line.size() ? line.substr(start, static_cast<std::size_t>(cuts.length[k]))
                                      : std::string_view(text + line.size(), 0);
    }
  }
  if (cuts.activeColumns < kColumnCount) fields[kColumnCount - 1] = std::string_view(text, 0);

  // First a test without branches on the first (up to) eight bytes of each
  // field, which turns nearly every line away; the exact test only after it.
  unsigned maybe = 0;
  for (const DeleteString& d : cuts.deleteStrings) {
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      maybe |= static_cast<unsigned>(fields[k].size() >= d.text.size()) &
               static_cast<unsigned>((Load64(fields[k].data()) & d.mask) == d.prefix);
    }
  }
  if (!maybe) return true;
  for (const DeleteString& d : cuts.deleteStrings) {
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      if (fields[k].substr(0, d.text.size()) == d.text) return false;
    }
  }
  return true;
}

std::optional<std::string> ConvertLine(std::string_view line,
                                       const std::array<ColumnSpec, kColumnCount>& columns,
                                       const std::vector<std::string>& deleteStrings) {
  const ColumnCuts cuts = PrepareCuts(columns, deleteStrings);
  // CutFields reads a little past the line, as it may in the reader's buffer.
  std::string padded(line);
  padded.resize(line.size() + kBufferSlack);
  std::array<std::string_view, kColumnCount> fields;
  if (!CutFields(std::string_view(padded.data(), line.size()), cuts, fields)) return std::nullopt;
  std::string out;
  out.append(fields[0])
      .append(fields[1])
      .append(fields[2])
      .append(kArchiveMarker)
      .append(fields[3]);
  if (cuts.activeColumns == kColumnCount) out.append(fields[4]);
  return out;
}

}  // namespace arkivate
