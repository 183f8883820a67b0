// Text files as the program reads and writes them. Lines end at CR (one LF
// right after it belongs to the line end); Ctrl-Z ends a file. A lone LF is
// an ordinary character, except in a log, where it ends a line as well.
// Lines written end with CR LF.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "platform/platform.h"
#include "text/aligned_buffer.h"

namespace arkivate {

// Large sequential reads and writes. A read buffer always holds a longest
// line with its CR and the byte after it; the slack after each buffer lets
// short copies move whole 16-byte blocks.
inline constexpr std::size_t kReadBufferSize = 1024 * 1024;
inline constexpr std::size_t kWriteBufferSize = 1024 * 1024;
inline constexpr std::size_t kBufferSlack = 64;
inline constexpr std::size_t kLinesRun = 128 * 1024;

// What ends a line. A configuration is a DOS file: a line ends at CR, and a
// lone LF is a character of the line. A log written on a Linux host ends
// its lines with LF alone; read by the DOS rule it would be one long line,
// and its records would be lost to the archive, so there LF ends a line too
// (CR LF is still one line end).
enum class LineEnds { kCarriageReturn, kCarriageReturnOrLineFeed };

// Read to the end, wherever it is when the file is opened.
inline constexpr std::uint64_t kWholeFile = UINT64_MAX;

// The failures of reading a text file, shared by every reader of a log.
// Code 62: ReadLine with no line left.
[[noreturn]] void FailReadPastEnd(const std::string& path);
// Whether `failure` is FailReadPastEnd's: the reading found no line where it
// began, which is not a file cut short while it was read (code 62 too).
bool IsReadPastEnd(const Failure& failure);
// Code 15: a line longer than kMaxTextLength.
[[noreturn]] void FailLineTooLong(const std::string& path);
// Code 62: the file holds fewer bytes than it had when it was opened; it was
// truncated while it was being read.
[[noreturn]] void FailCutShort(const std::string& path);

// Reads lines through one fixed buffer; a line is handed out as a view into
// it, so no line is copied or allocated. Memory does not grow with the file.
// A file is read from `from` up to the size it had when it was opened (or
// `until`, when that comes first), so a writer appending meanwhile never
// moves the end of what is read.
class TextFileReader {
 public:
  // Opens `path` through the platform; its failures (53, 76, 75...) pass on.
  TextFileReader(Platform& platform, std::string_view path,
                 LineEnds lineEnds = LineEnds::kCarriageReturn, std::uint64_t from = 0,
                 std::uint64_t until = kWholeFile);
  // Reads a file already open; `path` names it in diagnostics.
  TextFileReader(std::unique_ptr<InputFile> file, std::string_view path,
                 LineEnds lineEnds = LineEnds::kCarriageReturn, std::uint64_t from = 0,
                 std::uint64_t until = kWholeFile);

  // The next line without its line end. The view stays valid until the next
  // ReadLine or AtEnd, and kBufferSlack bytes after its end may be read
  // (their values are unspecified). Code 62 when the file is at its end, 15
  // for a line longer than kMaxTextLength.
  std::string_view ReadLine();

  // True when no byte is left or the next byte is Ctrl-Z.
  bool AtEnd() { return begin_ == end_ ? !Fill() || begin_ == limit_ : begin_ == limit_; }

  // Once AtEnd: true when nothing but Ctrl-Z marks is left unread, so that
  // every byte of the file has been seen. Reads the rest to find out.
  bool OnlyEndMarksLeft();
  // Once OnlyEndMarksLeft said false: the offset of the first byte after
  // the marks, where the text that follows them begins.
  std::uint64_t TextAfterMarks() const { return textAfterMarks_; }

  // The file's identity with the size it had as read (the offset where the
  // reading stopped): a file that grew after it was read no longer matches.
  FileIdentity IdentityAsRead();

 private:
  // Makes at least one more byte available after end_ if the file has one;
  // moves the unread bytes to the front first. False at the physical end;
  // code 62 when the file turns out shorter than it was when opened.
  bool Fill();

  std::unique_ptr<InputFile> file_;
  std::string path_;
  bool lineFeedEnds_ = false;
  AlignedBuffer buffer_;
  std::size_t capacity_ = 0;  // bytes of buffer_ that reads may fill; the slack follows
  std::size_t begin_ = 0;     // next unread byte
  std::size_t end_ = 0;       // one past the last byte read from the file
  std::size_t limit_ = 0;     // the first Ctrl-Z in the buffer, or end_
  bool physicalEnd_ = false;
  std::uint64_t unread_ = 0;     // bytes of the file, as opened, not yet pulled
  std::uint64_t bytesRead_ = 0;  // file offset up to which bytes were pulled
  std::uint64_t linesEnd_ = 0;   // file offset after the last line end consumed
  std::uint64_t textAfterMarks_ = 0;
};

// Writes through one fixed buffer. The column is the number of bytes written
// since the last line end.
class TextFileWriter {
 public:
  TextFileWriter(std::unique_ptr<OutputFile> file, std::string_view path);
  // An unfinished writer hands what it holds to the file, so that a run that
  // ends on a failure leaves everything written before it.
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  void Write(std::string_view text);
  void WriteNumber(float value);
  void EndLine();
  // Room for a line of `length` bytes (its line end included) and
  // kBufferSlack bytes after it; CommitLine(length) then takes the line.
  // The archive's per-line path: one check for room, no allocation.
  char* ReserveLine(std::size_t length) {
    if (length > kWriteBufferSize - used_) Flush();
    return buffer_.data() + used_;
  }
  void CommitLine(std::size_t length) {
    used_ += length;
    column_ = 0;
  }
  // Room for a run of lines, none longer than `longest` (its line end
  // included): lines go from LinesBegin on, each one starting at or before
  // LinesLimit, and kBufferSlack bytes after each may be overwritten;
  // LinesEnd(end) then takes them. LinesBegin flushes when no line fits.
  // A run hands the lines to the file every kLinesRun bytes, while they are
  // still in the processor's cache.
  char* LinesBegin(std::size_t longest) {
    if (longest > kLinesRun - std::min(used_, kLinesRun)) Flush();
    return buffer_.data() + used_;
  }
  char* LinesLimit(std::size_t longest) { return buffer_.data() + kLinesRun - longest; }
  void LinesEnd(char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.data());
    column_ = 0;
  }
  // Whole lines, each with its line end, handed to the file as they are
  // (after what is held), without a copy into the buffer.
  void WriteLines(std::string_view lines);
  // The next byte lands in column n counted from 1 (column 1 for n outside
  // 1..256), after a line end when the line has passed it already.
  void TabTo(int n);

  int column() const { return column_; }
  // Every byte written so far, handed on or still held.
  std::uint64_t bytesWritten() const { return flushed_ + used_; }

  // The file being written, where the host can tell (OutputFile::Identity).
  std::optional<FileIdentity> Identity() { return file_->Identity(); }

  // Hands what is held to the file.
  void Flush();
  // Writes out what is held and finishes the file.
  FinishResult Close();

 private:
  std::unique_ptr<OutputFile> file_;
  std::string path_;
  AlignedBuffer buffer_;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  int column_ = 0;
  bool closed_ = false;
};

}  // namespace arkivate
