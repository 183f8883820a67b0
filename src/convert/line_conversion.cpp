#include "convert/line_conversion.h"

#include "text/failure.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr float kFirstLabelColumn = 3;
constexpr float kMarkerWidth = 2;
constexpr std::string_view kMarker = "> ";

bool IsActive(const ColumnSpec& column5) { return column5.length > 0; }

void WriteHeader(TextFileWriter& archive, const Settings& settings, const HeaderLayout& layout,
                 const IdentityTexts& ids) {
  archive.Write("-" + ids.nameSeparator + ids.titleLine);
  archive.EndLine();
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    archive.TabTo(ToWholeNumber(layout.labelColumns[k]));
    archive.Write(settings.columns[k].label);
  }
  archive.EndLine();
  archive.Write(layout.separator);
  archive.EndLine();
}

// One source line into the archive, or nothing when it is dropped.
void WriteConverted(TextFileWriter& archive, std::string_view line, const ColumnCuts& cuts) {
  std::array<std::string_view, kColumnCount> fields;
  if (!CutFields(line, cuts, fields)) return;
  archive.Write(fields[0]);
  archive.Write(fields[1]);
  archive.Write(fields[2]);
  archive.Write(kMarker);
  archive.Write(fields[3]);
  if (cuts.activeColumns == kColumnCount) archive.Write(fields[4]);
  archive.EndLine();
}

}  // namespace

HeaderLayout ComputeHeaderLayout(const std::array<ColumnSpec, kColumnCount>& columns) {
  HeaderLayout layout;
  auto& p = layout.labelColumns;
  p[0] = kFirstLabelColumn;
  p[1] = p[0] + columns[0].length;
  p[2] = p[1] + columns[1].length;
  p[3] = p[2] + columns[2].length + kMarkerWidth;
  p[4] = p[3] + columns[3].length;
  float count = 3;
  for (const auto& column : columns) count += column.length;
  const int whole = ToWholeNumber(count);
  if (whole > 0) layout.separator = RepeatChar("=", whole);
  return layout;
}

ColumnCuts PrepareCuts(const std::array<ColumnSpec, kColumnCount>& columns,
                       const std::vector<std::string>& deleteStrings) {
  ColumnCuts cuts;
  cuts.activeColumns = IsActive(columns[4]) ? kColumnCount : kColumnCount - 1;
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    cuts.start[k] = ToWholeNumber(columns[k].start);
    cuts.length[k] = ToWholeNumber(columns[k].length);
  }
  for (const auto& text : deleteStrings) {
    if (text.size() >= 2) cuts.deleteStrings.emplace_back(text);
  }
  return cuts;
}

bool CutFields(std::string_view line, const ColumnCuts& cuts,
               std::array<std::string_view, kColumnCount>& fields) {
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    fields[k] = MidPart(line, cuts.start[k], cuts.length[k]);
  }
  for (std::string_view d : cuts.deleteStrings) {
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      if (fields[k].substr(0, d.size()) == d) return false;
    }
  }
  return true;
}

std::optional<std::string> ConvertLine(std::string_view line,
                                       const std::array<ColumnSpec, kColumnCount>& columns,
                                       const std::vector<std::string>& deleteStrings) {
  const ColumnCuts cuts = PrepareCuts(columns, deleteStrings);
  std::array<std::string_view, kColumnCount> fields;
  if (!CutFields(line, cuts, fields)) return std::nullopt;
  std::string out;
  out.append(fields[0]).append(fields[1]).append(fields[2]).append(kMarker).append(fields[3]);
  if (cuts.activeColumns == kColumnCount) out.append(fields[4]);
  return out;
}

ConvertResult ConvertLog(Platform& platform, const ArchivePaths& paths, const Settings& settings,
                         const HeaderLayout& layout, const IdentityTexts& ids) {
  ConvertResult result;
  TextFileReader source(platform, paths.sourcePath);
  // An empty source has no first line: ReadLine fails, as it should.
  const std::string_view first = source.ReadLine();
  if (!first.empty() && first.front() == '-') {
    result.outcome = ConvertOutcome::kRefused;
    return result;
  }

  const ColumnCuts cuts = PrepareCuts(settings.columns, settings.deleteStrings);
  TextFileWriter archive(platform.CreateArchive(paths.archivePath), paths.archivePath);
  WriteHeader(archive, settings, layout, ids);
  WriteConverted(archive, first, cuts);
  while (!source.AtEnd()) WriteConverted(archive, source.ReadLine(), cuts);

  if (source.OnlyEndMarksLeft()) result.source = source.IdentityAsRead();
  if (archive.Close() == FinishResult::kNameTaken) result.outcome = ConvertOutcome::kNameTaken;
  return result;
}

bool DeleteSource(Platform& platform, const std::string& sourcePath,
                  const std::optional<FileIdentity>& archived) {
  if (!archived) {
    platform.WriteDiagnostic("arkivate: kept " + sourcePath +
                             ": it holds text after its end-of-file mark (Ctrl-Z)");
    return false;
  }
  if (!platform.DeleteIfUnchanged(sourcePath, *archived)) {
    platform.WriteDiagnostic("arkivate: kept " + sourcePath +
                             ": it changed while it was being archived");
    return false;
  }
  return true;
}

}  // namespace arkivate
