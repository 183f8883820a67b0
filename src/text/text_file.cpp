#include "text/text_file.h"

#include <cstring>

#include "text/failure.h"
#include "text/numbers.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr int kPlaceReadPastEnd = 30;
constexpr int kPlaceLineTooLong = 31;

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1a';

// Large sequential reads and writes; a read buffer always holds a longest
// line with its CR and the byte after it.
constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::size_t kWriteBufferSize = 256 * 1024;
static_assert(kReadBufferSize > kMaxTextLength + 2);

}  // namespace

TextFileReader::TextFileReader(Platform& platform, std::string_view path)
    : file_(platform.OpenForReading(path)), path_(path), buffer_(kReadBufferSize) {}

bool TextFileReader::Fill() {
  if (physicalEnd_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t got = file_->Read(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    physicalEnd_ = true;
    return false;
  }
  end_ += got;
  bytesRead_ += got;
  return true;
}

bool TextFileReader::OnlyEndMarksLeft() {
  for (;;) {
    for (std::size_t i = begin_; i < end_; ++i) {
      if (buffer_[i] != kCtrlZ) return false;
    }
    begin_ = end_;
    if (!Fill()) return true;
  }
}

FileIdentity TextFileReader::IdentityAsRead() {
  FileIdentity identity = file_->Identity();
  identity.size = bytesRead_;
  return identity;
}

bool TextFileReader::AtEnd() {
  if (begin_ == end_ && !Fill()) return true;
  return buffer_[begin_] == kCtrlZ;
}

std::string_view TextFileReader::ReadLine() {
  if (AtEnd()) Fail(kInputPastEnd, kPlaceReadPastEnd, "read past the end of " + path_);

  // Find the CR or Ctrl-Z that ends the line, refilling as needed; `scanned`
  // counts the bytes of the line looked at so far.
  std::size_t scanned = 0;
  const char* stop = nullptr;
  for (;;) {
    const char* from = buffer_.data() + begin_ + scanned;
    const std::size_t available = end_ - begin_ - scanned;
    stop = static_cast<const char*>(std::memchr(from, kCarriageReturn, available));
    const std::size_t upTo = stop ? static_cast<std::size_t>(stop - from) : available;
    if (const void* z = std::memchr(from, kCtrlZ, upTo)) stop = static_cast<const char*>(z);
    if (stop) {
      scanned += static_cast<std::size_t>(stop - from);
    } else {
      scanned += available;
    }
    if (scanned > kMaxTextLength) {
      Fail(kTextTooLong, kPlaceLineTooLong,
           "a line of " + path_ + " is longer than " + std::to_string(kMaxTextLength) + " bytes");
    }
    if (stop || !Fill()) break;
  }

  // Consume the line end; the LF that may follow a CR belongs to it. Fill
  // keeps the unread bytes, and with them this line, at the buffer's front.
  std::size_t consumed = scanned;
  if (stop && *stop == kCarriageReturn) {
    ++consumed;
    if (begin_ + consumed == end_) Fill();
    if (begin_ + consumed < end_ && buffer_[begin_ + consumed] == kLineFeed) ++consumed;
  }
  const char* line = buffer_.data() + begin_;
  begin_ += consumed;
  return std::string_view(line, scanned);
}

TextFileWriter::TextFileWriter(std::unique_ptr<OutputFile> file, std::string_view path)
    : file_(std::move(file)), path_(path) {
  buffer_.reserve(kWriteBufferSize);
}

TextFileWriter::~TextFileWriter() {
  if (closed_) return;
  try {
    Flush();
  } catch (const Failure&) {
    // The run is already ending on a failure; the first one is reported.
  }
}

void TextFileWriter::Flush() {
  if (buffer_.empty()) return;
  try {
    file_->Write(buffer_);
  } catch (const Failure&) {
    buffer_.clear();  // never written twice, not even by the destructor
    throw;
  }
  buffer_.clear();
}

void TextFileWriter::Write(std::string_view text) {
  if (buffer_.size() + text.size() > kWriteBufferSize) Flush();
  if (text.size() > kWriteBufferSize) {
    file_->Write(text);
  } else {
    buffer_.append(text);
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
