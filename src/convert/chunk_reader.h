// Reading the log in chunks and walking their lines. The log, from `from` to
// `end`, is cut into chunks of a fixed size; a chunk converts the lines that
// begin in it (the last one may run on into the next chunk), so that chunks
// can be converted in any order and their archive lines written in the order
// of the log.
//
// A ChunkReader is one thread's: it holds a chunk, the byte before it and a
// little after it, read with one positional read into a buffer that lines up
// with the file modulo 64 (index i of the buffer holds file offset
// Offset(i)), with the map of its CRs and LFs (line_scanner.h). The walk
// takes the line ends from the map one after the other, so that finding the
// end of a line never waits for the bytes of the line before; the LF of a
// CR LF is passed over as it comes. The map has a bit at the map limit, and
// one after it, so that every search stops: the first Ctrl-Z or the physical
// end of the log, or, while the log goes on past what is held, the last byte
// held (whose line end, if it is one, depends on a byte not yet read).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "convert/line_cutter.h"
#include "platform/platform.h"
#include "text/aligned_buffer.h"
#include "text/text_parts.h"

namespace arkivate {

inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
inline constexpr std::uint64_t kNoOffset = static_cast<std::uint64_t>(-1);

// A chunk is read a little past its end, so that the line that crosses
// into the next chunk is nearly always held whole by the first read.
inline constexpr std::size_t kLookAhead = 1024;
// What must be held from a line's first byte on to find its end, or to know
// that it is too long: the longest line, its CR, and the byte after the CR.
inline constexpr std::size_t kLineSpan = kMaxTextLength + 2;

// The chunks of one pass: chunk i covers [Start(i), Stop(i)) of the log and
// converts the lines that begin there.
struct Geometry {
  std::uint64_t from;
  std::uint64_t end;  // the size of the log when it was opened, or `until`
  std::size_t chunk;
  std::uint64_t Start(std::uint64_t i) const { return from + i * chunk; }
  std::uint64_t Stop(std::uint64_t i) const {
    return std::min<std::uint64_t>(end, Start(i) + chunk);
  }
  std::uint64_t Count() const { return (end - from + chunk - 1) / chunk; }
};

// How a chunk's walk over its lines ended.
enum class Ending {
  kDone,     // every line that begins in the chunk is converted
  kAtMark,   // a Ctrl-Z ended the log in this chunk: no chunk after it counts
  kTooLong,  // a line of the chunk is longer than kMaxTextLength
};

struct ChunkResult {
  Ending ending = Ending::kDone;
  std::uint64_t linesEnd = kNoOffset;  // after the last line end consumed, if any
  std::uint64_t mark = 0;              // where the Ctrl-Z is, for kAtMark
  std::uint64_t records = 0;           // the lines converted, the last one included
  std::uint64_t dropped = 0;           // those of them a delete string dropped
  std::exception_ptr failure;          // a read that failed
};

// A Sink is where a walk puts archive lines: lines are written from Begin()
// on while each starts at or before Limit(), and End(out) takes them; then
// Begin() again for more. Limit() leaves room for the longest line and
// kBufferSlack bytes after it.

class ChunkReader {
 public:
  ChunkReader(InputFile& file, const std::string& path, const Geometry& geometry);

  // Holds [start, stop) of the log, stop at most its end.
  void Load(std::uint64_t start, std::uint64_t stop);

  std::size_t Index(std::uint64_t offset) const {
    return static_cast<std::size_t>(offset - origin_);
  }
  std::uint64_t Offset(std::size_t index) const { return origin_ + index; }
  char At(std::size_t index) const { return storage_.data()[index]; }

  // The length of the first line held, for a Load from the log's first
  // line: code 62 when there is none (a Ctrl-Z right away), 15 when it is
  // too long.
  std::size_t FirstLineLength();

  // For a Load from the byte before a chunk: the first line that begins in
  // the chunk, or kNoIndex when none does before the limit (the Ctrl-Z, or
  // a line too long, which the chunk that holds its start fails).
  std::size_t FirstLineStart();

  // Converts the lines that begin in [pos, stop) into `sink`, reading on
  // past what is held as a line needs.
  template <class Sink>
  ChunkResult Walk(std::size_t pos, std::size_t stop, const LineCutter& cutter, Sink& sink) {
    return cutter.WithPlaces(
        [&]<class Places>(const Places&) { return WalkIn<Places>(pos, stop, cutter, sink); });
  }

  // The first byte from `from` on that is not a Ctrl-Z; the end when none:
  // whether [from, end of the log) holds nothing but Ctrl-Z marks.
  std::uint64_t PastMarks(std::uint64_t from);

 private:
  // The set bits of a map from a position on, one after the other.
  class Cursor {
   public:
    Cursor(const std::uint64_t* map, std::size_t pos)
        : map_(map), word_(pos / kCacheLine), bits_(map[word_] & (~0ull << (pos % kCacheLine))) {}
    std::size_t Next() {
      while (bits_ == 0) bits_ = map_[++word_];
      const std::size_t at = word_ * kCacheLine + static_cast<std::size_t>(__builtin_ctzll(bits_));
      bits_ &= bits_ - 1;
      return at;
    }

   private:
    const std::uint64_t* map_;
    std::size_t word_;
    std::uint64_t bits_;
  };

  // Walk, its lines cut in `Places`.
  template <class Places, class Sink>
  ChunkResult WalkIn(std::size_t pos, std::size_t stop, const LineCutter& cutter, Sink& sink) {
    ChunkResult result;
    std::size_t linesEnd = kNoIndex;
    // Counted in locals, not in `result`, which an archive byte's store
    // could be. A kept line is never 0 long (LineCutter::Put), so a drop is
    // a length of 0, counted with no branch.
    std::uint64_t records = 0, dropped = 0;
    for (;;) {
      // The lines whose end is mapped, everything they use in locals: a
      // store of an archive byte could otherwise be any of them.
      const char* const data = storage_.data();
      const std::size_t mapLimit = mapLimit_;
      const LinePlan plan = cutter.plan();
      const Places& places = Places::Of(plan);
      std::uint16_t crLf;  // the two bytes as one load reads them, in the host's byte order
      std::memcpy(&crLf, "\r\n", 2);
      Cursor ends(ends_.data(), pos);
      char* out = sink.Begin();
      char* outLimit = sink.Limit();
      while (pos < stop) {
        std::size_t e = ends.Next();
        if (e < pos) e = ends.Next();  // the LF of the CR LF before
        if ((e - pos > kMaxTextLength) | (e >= mapLimit)) break;
        if (out > outLimit) {
          sink.End(out);
          out = sink.Begin();
          outLimit = sink.Limit();
        }
        const std::size_t written = cutter.Put(places, plan, data + pos, e - pos, out);
        out += written;
        ++records;
        dropped += written == 0;
        // The byte after the map limit is a Ctrl-Z, one held or a zero. The
        // line end and the byte after it in one load and one compare.
        std::uint16_t lineEnd;
        std::memcpy(&lineEnd, data + e, 2);
        linesEnd = pos = e + 1 + (lineEnd == crLf);
      }
      sink.End(out);
      if (pos >= stop) break;

      // A line too long, or one whose end is not held, or the last line.
      const std::size_t t = NextEnd(pos);
      if (t - pos > kMaxTextLength) {
        result.ending = Ending::kTooLong;
        break;
      }
      if (MayPull()) {
        Pull(Offset(pos) + kLineSpan);
        continue;
      }
      // The last line, ended by the Ctrl-Z or the physical end.
      if (pos < t) {
        char* at = sink.Begin();
        const std::size_t written =
            cutter.Put(cutter.plan().places, cutter.plan(), data + pos, t - pos, at);
        sink.End(at + written);
        ++records;
        dropped += written == 0;
      }
      if (mark_) {
        result.ending = Ending::kAtMark;
        result.mark = Offset(t);
      }
      break;
    }
    if (linesEnd != kNoIndex) result.linesEnd = Offset(linesEnd);
    result.records = records;
    result.dropped = dropped;
    return result;
  }

  // Whether the log goes on after what is held, before any Ctrl-Z.
  bool MayPull() const { return !mark_ && Offset(end_) < geometry_.end; }

  // Where the next line begins after a line end that begins at t.
  std::size_t AfterLineEnd(std::size_t t) const;

  // The first CR or LF at or after `pos`, or the map limit.
  std::size_t NextEnd(std::size_t pos) const { return Cursor(ends_.data(), pos).Next(); }

  // Holds the log up to `stop` (at most its end); maps the line ends of the
  // new bytes and finds a first Ctrl-Z among them.
  void Pull(std::uint64_t stop);

  // Ends the map just made from block `first` on: no bits before begin_,
  // none after the new map limit, and the bits at the limit and after it.
  void EndMap(std::size_t first);

  // All n bytes from `offset`; a log that ends sooner was cut short.
  void ReadFully(std::uint64_t offset, char* to, std::size_t n);

  InputFile& file_;
  const std::string& path_;
  const Geometry& geometry_;
  AlignedBuffer storage_;
  std::vector<std::uint64_t> ends_;  // the CRs and LFs
  std::uint64_t origin_ = 0;
  std::size_t begin_ = 0;     // the first byte held
  std::size_t end_ = 0;       // one past the last byte held
  std::size_t limit_ = 0;     // the first Ctrl-Z held, or end_
  std::size_t mapLimit_ = 0;  // where the maps stop
  bool mark_ = false;         // limit_ is a Ctrl-Z
};

// Reads chunk i (not the first) and converts the lines that begin in it.
template <class Sink>
ChunkResult ConvertChunk(ChunkReader& reader, const Geometry& geometry, std::uint64_t i,
                         const LineCutter& cutter, Sink& sink) {
  const std::uint64_t start = geometry.Start(i), stop = geometry.Stop(i);
  reader.Load(start - 1, std::min<std::uint64_t>(geometry.end, stop + kLookAhead));
  const std::size_t first = reader.FirstLineStart();
  if (first == kNoIndex || reader.Offset(first) >= stop) return {};
  return reader.Walk(first, reader.Index(stop), cutter, sink);
}

}  // namespace arkivate
