#include "text/text_file.h"

#include <algorithm>
#include <cstring>

#include "failure/failure.h"
#include "text/line_scanner.h"
#include "text/numbers.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1a';

// Even the smallest buffer holds a longest line, its CR and the byte after it.
constexpr std::size_t kSmallestReadBuffer = 32 * 1024;
static_assert(kSmallestReadBuffer > kMaxTextLength + 2);

// The first byte of [from, from + n) that ends a line, or null.
const char* FindLineEnd(const char* from, std::size_t n, bool lineFeedEnds) {
  if (!lineFeedEnds) return static_cast<const char*>(std::memchr(from, kCarriageReturn, n));
  return FindCrOrLf(from, n);
}

}  // namespace

void FailReadPastEnd(const std::string& path) {
  Fail(kInputPastEnd, Place::kReadPastEnd, "read past the end of " + path);
}

bool IsReadPastEnd(const Failure& failure) { return failure.RaisedAt(Place::kReadPastEnd); }

void FailLineTooLong(const std::string& path) {
  Fail(kTextTooLong, Place::kLineTooLong,
       "a line of " + path + " is longer than " + std::to_string(kMaxTextLength) + " bytes");
}

void FailCutShort(const std::string& path) {
  Fail(kInputPastEnd, Place::kCutShort,
       "cannot read " + path + ": it was cut short while it was being read");
}

TextFileReader::TextFileReader(Platform& platform, std::string_view path, LineEnds lineEnds,
                               std::uint64_t from, std::uint64_t until)
    : TextFileReader(platform.OpenForReading(path), path, lineEnds, from, until) {}

TextFileReader::TextFileReader(std::unique_ptr<InputFile> file, std::string_view path,
                               LineEnds lineEnds, std::uint64_t from, std::uint64_t until)
    : file_(std::move(file)),
      path_(path),
      lineFeedEnds_(lineEnds == LineEnds::kCarriageReturnOrLineFeed) {
  const std::uint64_t size = std::min(file_->Identity().size, until);
  if (from > 0) file_->Seek(from);
  unread_ = size > from ? size - from : 0;
  bytesRead_ = linesEnd_ = from;
  // A small file gets a small buffer: a run that reads only its
  // configuration should not touch a megabyte of fresh pages.
  capacity_ = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(unread_ + 1, kSmallestReadBuffer, kReadBufferSize));
  // Room for the shift that lines the buffer up with the file (see Fill).
  buffer_.Allocate(capacity_ + kCacheLine + kBufferSlack);
  begin_ = end_ = limit_ = static_cast<std::size_t>(from % kCacheLine);
}

bool TextFileReader::Fill() {
  if (physicalEnd_) return false;
  // The unread bytes go to the front, shifted so that the next byte read
  // lands at the same offset within a cache line as it has in the file.
  const std::size_t kept = end_ - begin_;
  const auto front = static_cast<std::size_t>((bytesRead_ - kept) % kCacheLine);
  if (begin_ != front) {
    std::memmove(buffer_.data() + front, buffer_.data() + begin_, kept);
    limit_ = limit_ - begin_ + front;
    begin_ = front;
    end_ = front + kept;
  }
  const std::size_t room =
      static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ + kCacheLine - end_, unread_));
  const std::size_t got = room == 0 ? 0 : file_->Read(buffer_.data() + end_, room);
  if (got == 0) {
    // The file had more bytes when it was opened: it was truncated since.
    if (unread_ > 0) FailCutShort(path_);
    physicalEnd_ = true;
    return false;
  }
  const bool markSeen = limit_ < end_;
  end_ += got;
  unread_ -= got;
  bytesRead_ += got;
  if (!markSeen) {
    // One search per read for the end-of-file mark, so that each line needs
    // only the search for its CR.
    const void* mark = std::memchr(buffer_.data() + end_ - got, kCtrlZ, got);
    limit_ =
        mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.data()) : end_;
  }
  return true;
}

bool TextFileReader::OnlyEndMarksLeft() {
  for (;;) {
    for (std::size_t i = begin_; i < end_; ++i) {
      if (buffer_.data()[i] != kCtrlZ) {
        textAfterMarks_ = bytesRead_ - (end_ - i);
        return false;
      }
    }
    begin_ = limit_ = end_;
    if (!Fill()) return true;
  }
}

FileIdentity TextFileReader::IdentityAsRead() {
  FileIdentity identity = file_->Identity();
  identity.size = bytesRead_;
  identity.linesEnd = linesEnd_;
  return identity;
}

std::string_view TextFileReader::ReadLine() {
  if (AtEnd()) FailReadPastEnd(path_);

  // Find the CR (or, in a log, the LF) that ends the line before the
  // end-of-file mark (limit_), refilling as needed; `scanned` counts the
  // bytes of the line looked at.
  std::size_t scanned = 0;
  bool atLineEnd = false;
  for (;;) {
    const char* from = buffer_.data() + begin_ + scanned;
    const std::size_t available = limit_ - begin_ - scanned;
    if (const char* end = FindLineEnd(from, available, lineFeedEnds_)) {
      scanned += static_cast<std::size_t>(end - from);
      atLineEnd = true;
    } else {
      scanned += available;
    }
    if (scanned > kMaxTextLength) FailLineTooLong(path_);
    if (atLineEnd || limit_ < end_ || !Fill()) break;
  }

  // Consume the line end; the LF that may follow a CR belongs to it. Fill
  // keeps the unread bytes, and with them this line, at the buffer's front.
  // A Ctrl-Z is not consumed: the file stays at its end.
  std::size_t consumed = scanned;
  if (atLineEnd) {
    const bool carriageReturn = buffer_.data()[begin_ + consumed] == kCarriageReturn;
    ++consumed;
    if (carriageReturn) {
      if (begin_ + consumed == end_) Fill();
      if (begin_ + consumed < limit_ && buffer_.data()[begin_ + consumed] == kLineFeed) ++consumed;
    }
  }
  const char* line = buffer_.data() + begin_;
  begin_ += consumed;
  if (atLineEnd) linesEnd_ = bytesRead_ - (end_ - begin_);
  return std::string_view(line, scanned);
}

TextFileWriter::TextFileWriter(std::unique_ptr<OutputFile> file, std::string_view path)
    : file_(std::move(file)), path_(path), buffer_(kWriteBufferSize + kBufferSlack) {}

TextFileWriter::~TextFileWriter() {
  if (closed_) return;
  try {
    Flush();
  } catch (const Failure&) {
    // The run is already ending on a failure; the first one is reported.
  }
}

void TextFileWriter::Flush() {
  if (used_ == 0) return;
  const std::size_t pending = used_;
  used_ = 0;  // never written twice, not even by the destructor after a failure
  flushed_ += pending;
  file_->Write(std::string_view(buffer_.data(), pending));
}

void TextFileWriter::WriteLines(std::string_view lines) {
  Flush();
  flushed_ += lines.size();
  file_->Write(lines);
  column_ = 0;
}

void TextFileWriter::Write(std::string_view text) {
  if (text.size() > kWriteBufferSize - used_) Flush();
  if (text.size() > kWriteBufferSize) {
    flushed_ += text.size();
    file_->Write(text);
  } else {
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  column_ += static_cast<int>(text.size());
}

void TextFileWriter::WriteNumber(float value) { Write(PrintForm(value)); }

void TextFileWriter::EndLine() {
  Write("\r\n");
  column_ = 0;
}

void TextFileWriter::TabTo(int n) {
  const int target = (n >= 1 && n <= 256) ? n - 1 : 0;
  if (target < column_) EndLine();
  if (target > column_) Write(std::string(static_cast<std::size_t>(target - column_), ' '));
}

FinishResult TextFileWriter::Close() {
  Flush();
  closed_ = true;
  return file_->Finish();
}

}  // namespace arkivate
