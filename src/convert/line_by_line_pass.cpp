#include "convert/line_by_line_pass.h"

#include <array>
#include <utility>

#include "convert/line_bytes.h"

namespace arkivate {
namespace {

// One source line into the archive, or nothing when it is dropped; counted
// in `read` either way. The fields are views into the reader's buffer, so
// they carry its slack.
void WriteConverted(TextFileWriter& archive, std::string_view line, const ColumnCuts& cuts,
                    LogRead& read) {
  ++read.records;
  std::array<std::string_view, kColumnCount> fields;
  if (!CutFields(line, cuts, fields)) {
    ++read.dropped;
    return;
  }
  const std::size_t length = fields[0].size() + fields[1].size() + fields[2].size() +
                             kArchiveMarker.size() + fields[3].size() + fields[4].size() + 2;
  PutArchiveLine(archive.ReserveLine(length), fields);
  archive.CommitLine(length);
}

}  // namespace

LineByLinePass::LineByLinePass(std::unique_ptr<InputFile> log, const std::string& path,
                               std::uint64_t from, std::uint64_t until)
    : reader_(std::move(log), path, LineEnds::kCarriageReturnOrLineFeed, from, until),
      // An empty source has no first line: ReadLine fails, as it should.
      first_(reader_.ReadLine()) {}

LogRead LineByLinePass::Convert(const ColumnCuts& cuts, TextFileWriter& archive) {
  LogRead read;
  WriteConverted(archive, first_, cuts, read);
  while (!reader_.AtEnd()) WriteConverted(archive, reader_.ReadLine(), cuts, read);
  // Whether only marks follow is asked first: it reads the rest, and the
  // identity is the log's as read.
  read.whole = reader_.OnlyEndMarksLeft();
  read.identity = reader_.IdentityAsRead();
  if (!read.whole) read.identity.size = reader_.TextAfterMarks();
  return read;
}

}  // namespace arkivate
