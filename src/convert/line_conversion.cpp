#include "convert/line_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "convert/chunked_conversion.h"
#include "convert/line_bytes.h"
#include "text/failure.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr float kFirstLabelColumn = 3;
constexpr float kMarkerWidth = static_cast<float>(kArchiveMarker.size());

bool IsActive(const ColumnSpec& column5) { return column5.length > 0; }

// One source line into the archive, or nothing when it is dropped. The
// fields are views into the reader's buffer, so they carry its slack.
void WriteConverted(TextFileWriter& archive, std::string_view line, const ColumnCuts& cuts) {
  std::array<std::string_view, kColumnCount> fields;
  if (!CutFields(line, cuts, fields)) return;
  const std::size_t length = fields[0].size() + fields[1].size() + fields[2].size() +
                             kArchiveMarker.size() + fields[3].size() + fields[4].size() + 2;
  PutArchiveLine(archive.ReserveLine(length), fields);
  archive.CommitLine(length);
}

// The plain serial reading: one line at a time through a TextFileReader.
ConvertResult ConvertLogLineByLine(Platform& platform, const ArchivePaths& paths,
                                   const Settings& settings, const HeaderLayout& layout,
                                   const IdentityTexts& ids, std::uint64_t from,
                                   const BeforeNaming& beforeNaming, std::uint64_t until) {
  ConvertResult result;
  TextFileReader source(platform, paths.sourcePath, LineEnds::kCarriageReturnOrLineFeed, from,
                        until);
  // An empty source has no first line: ReadLine fails, as it should.
  const std::string_view first = source.ReadLine();
  if (!first.empty() && first.front() == '-') {
    result.outcome = ConvertOutcome::kRefused;
    return result;
  }

  const ColumnCuts cuts = PrepareCuts(settings.columns, settings.deleteStrings);
  TextFileWriter archive(platform.CreateArchive(paths.archivePath), paths.archivePath);
  WriteArchiveHeader(archive, settings, layout, ids);
  WriteConverted(archive, first, cuts);
  while (!source.AtEnd()) WriteConverted(archive, source.ReadLine(), cuts);

  if (source.OnlyEndMarksLeft()) {
    result.source = source.IdentityAsRead();
  } else {
    result.markedSource = source.IdentityAsRead();
    result.markedSource->size = source.TextAfterMarks();
  }
  archive.Flush();
  result.archiveSize = archive.bytesWritten();
  result.archive = archive.Identity();
  if (beforeNaming) beforeNaming(result);
  if (archive.Close() == FinishResult::kNameTaken) result.outcome = ConvertOutcome::kNameTaken;
  return result;
}

}  // namespace

void WriteArchiveHeader(TextFileWriter& archive, const Settings& settings,
                        const HeaderLayout& layout, const IdentityTexts& ids) {
  archive.Write("-" + ids.nameSeparator + ids.titleLine);
  archive.EndLine();
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    archive.TabTo(ToWholeNumber(layout.labelColumns[k]));
    archive.Write(settings.columns[k].label);
  }
  archive.EndLine();
  archive.Write(SeparatorLine(layout));
  archive.EndLine();
}

HeaderLayout ComputeHeaderLayout(const std::array<ColumnSpec, kColumnCount>& columns) {
  HeaderLayout layout;
  auto& p = layout.labelColumns;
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

ConvertResult ConvertLog(Platform& platform, const ArchivePaths& paths, const Settings& settings,
                         const HeaderLayout& layout, const IdentityTexts& ids, std::uint64_t from,
                         const BeforeNaming& beforeNaming, std::uint64_t until,
                         const ConversionOptions& options) {
  // The buffers are taken as the pass goes: a host that has no memory left
  // for them fails the conversion like any other, with no archive.
  try {
    if (options.lineByLine)
      return ConvertLogLineByLine(platform, paths, settings, layout, ids, from, beforeNaming,
                                  until);
    return ConvertLogInChunks(platform, paths, settings, layout, ids, from, beforeNaming, until,
                              options);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, Place::kConversionOutOfMemory,
         "cannot archive " + paths.sourcePath + ": out of memory");
  }
}

}  // namespace arkivate
