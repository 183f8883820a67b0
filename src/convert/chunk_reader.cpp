#include "convert/chunk_reader.h"

#include "text/line_scanner.h"
#include "text/text_file.h"

namespace arkivate {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1a';

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

ChunkReader::ChunkReader(InputFile& file, const std::string& path, const Geometry& geometry)
    : file_(file), path_(path), geometry_(geometry) {
  // The alignment, the byte before the chunk, the chunk, the look-ahead
  // and a line span past the chunk's end; whole blocks for the map.
  const std::size_t capacity =
      RoundUp(kCacheLine + 1 + geometry.chunk + kLookAhead + kLineSpan, kCacheLine) +
      2 * kCacheLine;
  storage_.Allocate(capacity + kBufferSlack);
  ends_.resize(capacity / kCacheLine + 2);
}

void ChunkReader::Load(std::uint64_t start, std::uint64_t stop) {
  origin_ = start / kCacheLine * kCacheLine;
  begin_ = end_ = limit_ = mapLimit_ = static_cast<std::size_t>(start - origin_);
  mark_ = false;
  Pull(stop);
}

std::size_t ChunkReader::FirstLineLength() {
  if (begin_ == limit_ && mark_) FailReadPastEnd(path_);
  for (;;) {
    const std::size_t t = NextEnd(begin_);
    if (t - begin_ > kMaxTextLength) FailLineTooLong(path_);
    if (t == mapLimit_ && MayPull()) {
      Pull(Offset(begin_) + kLineSpan);
      continue;
    }
    return t - begin_;
  }
}

std::size_t ChunkReader::FirstLineStart() {
  for (;;) {
    const std::size_t t = NextEnd(begin_);
    if (t == mapLimit_) {
      if (MayPull() && end_ - begin_ < kLineSpan) {
        Pull(Offset(begin_) + kLineSpan);
        continue;
      }
      return kNoIndex;
    }
    return AfterLineEnd(t);
  }
}

std::uint64_t ChunkReader::PastMarks(std::uint64_t from) {
  for (std::uint64_t at = from; at < geometry_.end;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(geometry_.end - at, geometry_.chunk));
    ReadFully(at, storage_.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      if (storage_.data()[i] != kCtrlZ) return at + i;
    }
    at += n;
  }
  return geometry_.end;
}

std::size_t ChunkReader::AfterLineEnd(std::size_t t) const {
  std::size_t next = t + 1;
  if (At(t) == kCarriageReturn && next < limit_ && At(next) == kLineFeed) ++next;
  return next;
}

void ChunkReader::Pull(std::uint64_t stop) {
  stop = std::min(stop, geometry_.end);
  if (stop <= Offset(end_)) return;
  const std::size_t from = end_;
  const std::size_t n = Index(stop) - end_;
  ReadFully(Offset(end_), storage_.data() + end_, n);
  end_ += n;
  storage_.data()[end_] = 0;  // no LF after the last byte held
  // The map's blocks reach past the new bytes into bytes of an earlier
  // load, so a Ctrl-Z seen there is looked for in the new bytes alone:
  // a pull comes only while no Ctrl-Z is held (a Load, or MayPull).
  const std::size_t first = mapLimit_ / kCacheLine;
  const bool someMark = MapLineEnds(storage_.data() + first * kCacheLine,
                                    end_ / kCacheLine - first + 1, ends_.data() + first);
  const void* mark = someMark ? std::memchr(storage_.data() + from, kCtrlZ, n) : nullptr;
  mark_ = mark != nullptr;
  limit_ =
      mark_ ? static_cast<std::size_t>(static_cast<const char*>(mark) - storage_.data()) : end_;
  EndMap(first);
}

void ChunkReader::EndMap(std::size_t first) {
  mapLimit_ = MayPull() ? end_ - 1 : limit_;
  const std::size_t last = mapLimit_ / kCacheLine;
  std::uint64_t* const ends = ends_.data();
  if (first == begin_ / kCacheLine) ends[first] &= ~0ull << (begin_ % kCacheLine);
  const std::uint64_t limitBit = 1ull << (mapLimit_ % kCacheLine);
  ends[last] = (ends[last] & (limitBit - 1)) | limitBit | limitBit << 1;
  ends[last + 1] = limitBit >> 63;
}

void ChunkReader::ReadFully(std::uint64_t offset, char* to, std::size_t n) {
  while (n > 0) {
    const std::size_t got = file_.ReadAt(offset, to, n);
    if (got == 0) FailCutShort(path_);
    offset += got;
    to += got;
    n -= got;
  }
}

}  // namespace arkivate
