#include "convert/chunked_conversion.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert/line_bytes.h"
#include "text/aligned_buffer.h"
#include "text/failure.h"
#include "text/line_scanner.h"
#include "text/text_file.h"

#if defined(__x86_64__) || defined(_M_X64)
#define ARKIVATE_X86_64 1
#define ARKIVATE_VECTOR_DELETE_TEST 1
#include <emmintrin.h>
#elif defined(__aarch64__)
#define ARKIVATE_VECTOR_DELETE_TEST 1
#include <arm_neon.h>
#endif

namespace arkivate {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::uint64_t kNoOffset = static_cast<std::uint64_t>(-1);

// A chunk is read a little past its end, so that the line that crosses
// into the next chunk is nearly always held whole by the first read.
constexpr std::size_t kLookAhead = 1024;
// What must be held from a line's first byte on to find its end, or to know
// that it is too long: the longest line, its CR, and the byte after the CR.
constexpr std::size_t kLineSpan = kMaxTextLength + 2;

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The part of the delete test that nearly every line takes, as plain data
// the walk copies into its locals, where no store of an archive byte can
// reach it: the first eight bytes of up to four fields go into the lanes
// of two vectors (their first and their last four bytes), and each delete
// string is tested against the four at once, with no branch. A lane whose
// field a string does not fit has a mask of 0 and a prefix of 1, which no
// bytes match.
struct DeleteLanes {
  static constexpr std::size_t kLanes = 4;
  // One delete string, in every lane.
  struct alignas(16) String {
    std::uint32_t prefixLow[kLanes], prefixHigh[kLanes];
    std::uint32_t maskLow[kLanes], maskHigh[kLanes];
  };
  std::array<std::size_t, kLanes> from{};  // a field of no lane reads the line's start
  std::array<String, kMaxDeleteStrings> strings{};
  std::size_t count = 0;  // strings in use
};

#if ARKIVATE_VECTOR_DELETE_TEST
// For LanesHit: test as many strings as the lanes hold.
constexpr std::size_t kLanesCount = kNone;

// Whether a string of `lanes` begins the field of some lane of `line`, the
// lanes' fields beginning at `from`: the first `kStrings` strings, or
// lanes.count of them for kLanesCount. With a count and places known when
// it is compiled, the test loads nothing but the line's bytes and the
// strings.
template <std::size_t kStrings>
[[gnu::always_inline]] inline bool LanesHit(
    const DeleteLanes& lanes, const std::array<std::size_t, DeleteLanes::kLanes>& from,
    const char* line) {
#if ARKIVATE_X86_64
  const auto load = [&](std::size_t lane) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + from[lane]));
  };
  const __m128 fields01 = _mm_castsi128_ps(_mm_unpacklo_epi64(load(0), load(1)));
  const __m128 fields23 = _mm_castsi128_ps(_mm_unpacklo_epi64(load(2), load(3)));
  const __m128i low = _mm_castps_si128(_mm_shuffle_ps(fields01, fields23, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i high =
      _mm_castps_si128(_mm_shuffle_ps(fields01, fields23, _MM_SHUFFLE(3, 1, 3, 1)));
  const auto test = [&](const DeleteLanes::String& s) {
    const auto v = [&](const std::uint32_t* words) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    };
    return _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(low, v(s.maskLow)), v(s.prefixLow)),
                         _mm_cmpeq_epi32(_mm_and_si128(high, v(s.maskHigh)), v(s.prefixHigh)));
  };
  using Any = __m128i;
  const auto either = [](Any a, Any b) { return _mm_or_si128(a, b); };
  const auto none = [] { return _mm_setzero_si128(); };
  const auto some = [](Any a) { return _mm_movemask_epi8(a) != 0; };
#else  // aarch64
  const auto load = [&](std::size_t lane) {
    std::uint64_t word;
    std::memcpy(&word, line + from[lane], 8);
    return vcreate_u64(word);
  };
  const uint32x4_t fields01 = vreinterpretq_u32_u64(vcombine_u64(load(0), load(1)));
  const uint32x4_t fields23 = vreinterpretq_u32_u64(vcombine_u64(load(2), load(3)));
  const uint32x4_t low = vuzp1q_u32(fields01, fields23);
  const uint32x4_t high = vuzp2q_u32(fields01, fields23);
  const auto test = [&](const DeleteLanes::String& s) {
    return vandq_u32(vceqq_u32(vandq_u32(low, vld1q_u32(s.maskLow)), vld1q_u32(s.prefixLow)),
                     vceqq_u32(vandq_u32(high, vld1q_u32(s.maskHigh)), vld1q_u32(s.prefixHigh)));
  };
  using Any = uint32x4_t;
  const auto either = [](Any a, Any b) { return vorrq_u32(a, b); };
  const auto none = [] { return vdupq_n_u32(0); };
  const auto some = [](Any a) { return vmaxvq_u32(a) != 0; };
#endif
  const DeleteLanes::String* const s = lanes.strings.data();
  Any any = none();
  if constexpr (kStrings != kLanesCount) {
    [&]<std::size_t... i>(std::index_sequence<i...>) { ((any = either(any, test(s[i]))), ...); }
    (std::make_index_sequence<kStrings>{});
    return some(any);
  }
  // Straight code for up to four strings (the count is the same for every
  // line, so the jump goes the same way each time).
  switch (lanes.count) {
    default:
      for (std::size_t i = 4; i < lanes.count; ++i) any = either(any, test(s[i]));
      [[fallthrough]];
    case 4:
      any = either(any, test(s[3]));
      [[fallthrough]];
    case 3:
      any = either(any, test(s[2]));
      [[fallthrough]];
    case 2:
      any = either(any, test(s[1]));
      [[fallthrough]];
    case 1:
      any = either(any, test(s[0]));
      [[fallthrough]];
    case 0:
      break;
  }
  return some(any);
}
#endif

// The delete test of a line that holds every column whole: whether one of
// the delete strings begins one of the fields it fits in. The lanes take
// up to four fields; a fifth field, and hosts without SSE2 or NEON, test
// one field and string at a time, and delete strings of more than eight
// bytes are tested in full when their first eight bytes match: both on
// the slow way, which a line takes only when the run needs it.
class DeleteTest {
 public:
  explicit DeleteTest(const ColumnCuts& cuts) {
#if ARKIVATE_VECTOR_DELETE_TEST
    std::size_t laneFields = 0;
    std::array<std::size_t, DeleteLanes::kLanes> laneLength{};
#endif
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      const auto from = static_cast<std::size_t>(cuts.start[k] - 1);
      const auto length = static_cast<std::size_t>(cuts.length[k]);
      bool some = false;
      for (const DeleteString& d : cuts.deleteStrings) {
        if (length < d.text.size()) continue;
        some = true;
        exact_.push_back({from, d.text});
        someLong_ = someLong_ || d.text.size() > 8;
      }
      if (!some) continue;
#if ARKIVATE_VECTOR_DELETE_TEST
      if (laneFields < DeleteLanes::kLanes) {
        laneLength[laneFields] = length;
        lanes_.from[laneFields++] = from;
        continue;
      }
#endif
      for (const DeleteString& d : cuts.deleteStrings) {
        if (length >= d.text.size()) probes_.push_back({from, d.prefix, d.mask});
      }
    }
#if ARKIVATE_VECTOR_DELETE_TEST
    if (laneFields > 0) {
      for (const DeleteString& d : cuts.deleteStrings) {
        DeleteLanes::String& lanes = lanes_.strings[lanes_.count++];
        for (std::size_t lane = 0; lane < DeleteLanes::kLanes; ++lane) {
          const bool fits = lane < laneFields && laneLength[lane] >= d.text.size();
          lanes.prefixLow[lane] = fits ? static_cast<std::uint32_t>(d.prefix) : 1;
          lanes.prefixHigh[lane] = fits ? static_cast<std::uint32_t>(d.prefix >> 32) : 1;
          lanes.maskLow[lane] = fits ? static_cast<std::uint32_t>(d.mask) : 0;
          lanes.maskHigh[lane] = fits ? static_cast<std::uint32_t>(d.mask >> 32) : 0;
        }
      }
    }
#endif
    slow_ = someLong_ || !probes_.empty();
  }

  const DeleteLanes& lanes() const { return lanes_; }
  // Whether a line must go on to Confirm.
  bool slow() const { return slow_; }

  // The lanes' answer `hit` for `line`, completed: the fields of no lane,
  // and strings of more than eight bytes in full.
  [[gnu::always_inline]] bool Confirm(const char* line, bool hit) const {
    for (const Probe& p : probes_) hit |= ((Load64(line + p.from) ^ p.prefix) & p.mask) == 0;
    if (someLong_ && hit) return ExactHit(line);
    return hit;
  }

 private:
  struct Probe {
    std::size_t from;
    std::uint64_t prefix;
    std::uint64_t mask;
  };
  struct Exact {
    std::size_t from;
    std::string_view text;
  };

  // Every field and string that fits it, byte for byte.
  [[gnu::noinline]] bool ExactHit(const char* line) const {
    for (const Exact& e : exact_) {
      if (std::memcmp(line + e.from, e.text.data(), e.text.size()) == 0) return true;
    }
    return false;
  }

  DeleteLanes lanes_;
  std::vector<Probe> probes_;  // the fields of no lane, one string at a time
  std::vector<Exact> exact_;   // every field and string that fits it
  bool someLong_ = false;
  bool slow_ = false;
};

// What the walk needs of a line that holds every column whole (nearly every
// line of a log), as plain data it copies into its locals: the fields lie
// at fixed places in the line and in the archive line, so fields that touch
// in both are copied as one, in 16-byte moves straight to their places, in
// the order of the archive line; the marker and the line end go in last,
// over what the moves wrote past their ends.
struct LinePlan {
  static constexpr std::size_t kMaxMoves = 8;
  struct Move {
    std::uint32_t from;  // in the line
    std::uint32_t to;    // in the archive line
  };
  std::size_t fullLength = 0;  // a shorter line is cut the slow way
  std::size_t firstStart = 0;  // a line shorter than this (an empty line) has only empty fields
  std::size_t fullOutput = 0;  // the archive line's length, its CR LF included
  std::size_t markerAt = 0;
  std::size_t moveCount = 0;            // more than kMaxMoves: the slow way
  std::array<Move, kMaxMoves> moves{};  // right-aligned, for a jump into straight code
  DeleteLanes lanes;
  bool slowTest = false;  // the delete test goes on to DeleteTest::Confirm
};

// The plan of the built-in columns (the terminal's own layout, which nearly
// every log has), compiled in: a run whose plan has these places takes a
// walk in which every place is a constant, so that a line loads nothing but
// its own bytes and the delete strings; a plan's places, even in the walk's
// locals, are loaded from the stack one by one, line after line. Any other
// plan takes the same steps with its places read.
struct BuiltInPlaces {
  static constexpr std::size_t kFullLength = 61;
  static constexpr std::size_t kFullOutput = 38;
  static constexpr std::size_t kMarkerAt = 28;
  static constexpr std::array<LinePlan::Move, 4> kMoves{{{0, 0}, {22, 11}, {38, 27}, {55, 30}}};
  static constexpr std::array<std::size_t, DeleteLanes::kLanes> kLaneFrom{0, 22, 33, 55};

  // Whether `plan` writes every line as these places do. A lane that no
  // string fits may read any field: no bytes match it.
  static bool Match(const LinePlan& plan) {
    if (plan.fullLength != kFullLength || plan.fullOutput != kFullOutput ||
        plan.markerAt != kMarkerAt || plan.moveCount != kMoves.size()) {
      return false;
    }
    for (std::size_t i = 0; i < kMoves.size(); ++i) {
      const LinePlan::Move& m = plan.moves[plan.moves.size() - kMoves.size() + i];
      if (m.from != kMoves[i].from || m.to != kMoves[i].to) return false;
    }
    const DeleteLanes& lanes = plan.lanes;
    for (std::size_t lane = 0; lane < DeleteLanes::kLanes; ++lane) {
      if (lanes.from[lane] == kLaneFrom[lane]) continue;
      for (std::size_t k = 0; k < lanes.count; ++k) {
        if ((lanes.strings[k].maskLow[lane] | lanes.strings[k].maskHigh[lane]) != 0) return false;
      }
    }
    return true;
  }
};

// How a walk takes a line's places: from the run's plan, or, for the
// built-in columns with `kStrings` delete strings, as constants.
struct PlanShape {};
template <std::size_t n>
struct BuiltInShape {
  static constexpr std::size_t kStrings = n;
};
constexpr std::size_t kMaxBuiltInStrings = 4;

// ConvertLine's rule, made ready for one run: the plan of the lines that
// hold every column whole, and the slow ways of the others. A line is
// written whether a delete string drops it or not, then kept or not, with
// no branch.
class LineCutter {
 public:
  explicit LineCutter(const ColumnCuts& cuts) : cuts_(cuts), deleteTest_(cuts) {
    std::size_t at = 0;
    std::vector<LinePlan::Move> moves;
    std::size_t segmentEnd = kNone, segmentOutEnd = kNone;
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      if (k == 3) {
        plan_.markerAt = at;
        at += kMarkerLength;
      }
      const auto from = static_cast<std::size_t>(cuts.start[k] - 1);
      const auto length = static_cast<std::size_t>(cuts.length[k]);
      const std::size_t to = at;
      at += length;
      if (length == 0) continue;
      // A field that goes on where the one before it ended, in the line and
      // in the archive line, continues its moves.
      std::size_t done = 0;
      if (from == segmentEnd && to == segmentOutEnd) {
        const std::size_t lastMoveEnd = moves.back().to + 16;
        done = std::min(length, lastMoveEnd - to);
      }
      for (; done < length; done += 16) {
        moves.push_back(
            {static_cast<std::uint32_t>(from + done), static_cast<std::uint32_t>(to + done)});
      }
      segmentEnd = from + length;
      segmentOutEnd = to + length;
    }
    if (cuts.activeColumns == 3) {
      plan_.markerAt = at;
      at += kMarkerLength;
    }
    plan_.fullOutput = at + 2;
    plan_.fullLength = cuts.fullLength;
    plan_.firstStart = cuts.fullLength;
    for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
      if (cuts.length[k] > 0)
        plan_.firstStart = std::min(plan_.firstStart, static_cast<std::size_t>(cuts.start[k] - 1));
    }
    plan_.moveCount = moves.size();
    if (moves.size() <= LinePlan::kMaxMoves) {
      std::copy(moves.begin(), moves.end(), plan_.moves.end() - moves.size());
    }
    manyMoves_ = std::move(moves);
    plan_.lanes = deleteTest_.lanes();
    plan_.slowTest = deleteTest_.slow();
    if (BuiltInPlaces::Match(plan_) && plan_.lanes.count <= kMaxBuiltInStrings)
      builtInStrings_ = plan_.lanes.count;
  }

  const LinePlan& plan() const { return plan_; }

  // The longest archive line this run can write, its line end included.
  std::size_t maxOutput() const { return plan_.fullOutput; }

  // Writes the archive line of `line` (without its line end) with its CR LF
  // at `out`, whether a delete string drops it or not, and returns its
  // length, or 0 when a string drops it. `plan` is plan(), or a copy.
  // Reads up to kBufferSlack bytes past the line; may write up to
  // kBufferSlack bytes past maxOutput(). `Shape` is PlanShape, or the
  // BuiltInShape of builtInStrings().
  template <class Shape = PlanShape>
  [[gnu::always_inline]] std::size_t Put(const LinePlan& plan, const char* __restrict line,
                                         std::size_t length, char* __restrict out) const {
    constexpr bool kBuiltIn = !std::is_same_v<Shape, PlanShape>;
    const std::size_t fullLength = kBuiltIn ? BuiltInPlaces::kFullLength : plan.fullLength;
    const std::size_t fullOutput = kBuiltIn ? BuiltInPlaces::kFullOutput : plan.fullOutput;
    const std::size_t markerAt = kBuiltIn ? BuiltInPlaces::kMarkerAt : plan.markerAt;
    if (length < fullLength) [[unlikely]] {
      // No delete string (two bytes or more) begins an empty field.
      if (length <= plan.firstStart) {
        std::memcpy(out, kEmptyFieldsLine.data(), kEmptyFieldsLine.size());
        return kEmptyFieldsLine.size();
      }
      return CutShort(std::string_view(line, length), out);
    }
    bool drop = false;
#if ARKIVATE_VECTOR_DELETE_TEST
    if constexpr (kBuiltIn) {
      drop = LanesHit<Shape::kStrings>(plan.lanes, BuiltInPlaces::kLaneFrom, line);
    } else {
      drop = LanesHit<kLanesCount>(plan.lanes, plan.lanes.from, line);
    }
#endif
    if (plan.slowTest) [[unlikely]]
      drop = deleteTest_.Confirm(line, drop);
    if constexpr (kBuiltIn) {
      // Spelled out, so that every place is a constant in the code.
      [&]<std::size_t... i>(std::index_sequence<i...>) {
        constexpr auto& m = BuiltInPlaces::kMoves;
        (std::memcpy(out + m[i].to, line + m[i].from, 16), ...);
      }
      (std::make_index_sequence<BuiltInPlaces::kMoves.size()>{});
    } else {
      MoveFields(plan, line, out);
    }
    std::memcpy(out + markerAt, kArchiveMarker.data(), kMarkerLength);
    std::memcpy(out + fullOutput - 2, "\r\n", 2);
    return drop ? 0 : fullOutput;
  }

  // How many delete strings the lanes test when the plan is BuiltInPlaces'
  // and a BuiltInShape is made for that count; else kNone.
  std::size_t builtInStrings() const { return builtInStrings_; }

 private:
  static constexpr std::size_t kMarkerLength = kArchiveMarker.size();
  static constexpr std::string_view kEmptyFieldsLine = "> \r\n";
  static_assert(kEmptyFieldsLine.substr(0, kMarkerLength) == kArchiveMarker);

  // The plan's moves of a line, at `out`.
  [[gnu::always_inline]] void MoveFields(const LinePlan& plan, const char* __restrict line,
                                         char* __restrict out) const {
    const LinePlan::Move* const m = plan.moves.data();
    const auto move = [&](const LinePlan::Move& each) {
      std::memcpy(out + each.to, line + each.from, 16);
    };
    switch (plan.moveCount) {
      default:
        CopyMany(line, out);
        break;
      case 8:
        move(m[0]);
        [[fallthrough]];
      case 7:
        move(m[1]);
        [[fallthrough]];
      case 6:
        move(m[2]);
        [[fallthrough]];
      case 5:
        move(m[3]);
        [[fallthrough]];
      case 4:
        move(m[4]);
        [[fallthrough]];
      case 3:
        move(m[5]);
        [[fallthrough]];
      case 2:
        move(m[6]);
        [[fallthrough]];
      case 1:
        move(m[7]);
        [[fallthrough]];
      case 0:
        break;
    }
  }

  // Fields of more than kMaxMoves moves in all.
  [[gnu::noinline]] void CopyMany(const char* line, char* out) const {
    for (const LinePlan::Move& each : manyMoves_) std::memcpy(out + each.to, line + each.from, 16);
  }

  // A line too short for some column: the fields as CutFields cuts them.
  [[gnu::noinline]] std::size_t CutShort(std::string_view line, char* out) const {
    std::array<std::string_view, kColumnCount> fields;
    if (!CutFields(line, cuts_, fields)) return 0;
    return static_cast<std::size_t>(PutArchiveLine(out, fields) - out);
  }

  const ColumnCuts& cuts_;
  DeleteTest deleteTest_;
  LinePlan plan_;
  std::vector<LinePlan::Move> manyMoves_;
  std::size_t builtInStrings_ = kNone;
};

// Where archive lines go: straight into the archive's writer (the serial
// pass), or into a chunk's own buffer (the chunks of the parallel pass).
// Lines are written from Begin() on while each starts at or before Limit();
// End(out) takes them.
struct WriterSink {
  TextFileWriter& writer;
  std::size_t longest;
  char* Begin() { return writer.LinesBegin(longest); }
  char* Limit() { return writer.LinesLimit(longest); }
  void End(char* out) { writer.LinesEnd(out); }
};

struct ChunkOutput {
  AlignedBuffer bytes;
  std::size_t used = 0;
};

struct BufferSink {
  ChunkOutput& output;
  std::size_t longest;
  char* Begin() {
    const std::size_t needed = output.used + longest + kBufferSlack;
    if (needed > output.bytes.capacity()) {
      output.bytes.Grow(std::max(needed, 2 * output.bytes.capacity()), output.used);
    }
    return output.bytes.data() + output.used;
  }
  char* Limit() { return output.bytes.data() + output.bytes.capacity() - kBufferSlack - longest; }
  void End(char* out) { output.used = static_cast<std::size_t>(out - output.bytes.data()); }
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
  std::exception_ptr failure;          // a read that failed
};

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

// One thread's bytes of the log: a chunk, the byte before it and a little
// after it, read into a buffer that lines up with the file modulo 64 (index
// i of the buffer holds file offset origin_ + i), with the map of its CRs
// and LFs up to the map limit. The walk takes the line ends from the map one
// after the other, so that finding the end of a line never waits for the
// bytes of the line before; the LF of a CR LF is passed over as it comes.
// The map has a bit at the map limit, and one after it, so that every
// search stops: the first Ctrl-Z or the physical end of the log, or, while
// the log goes on past what is held, the last byte held (whose line end, if
// it is one, depends on a byte not yet read).
class ChunkReader {
 public:
  ChunkReader(InputFile& file, const std::string& path, const Geometry& geometry)
      : file_(file), path_(path), geometry_(geometry) {
    // The alignment, the byte before the chunk, the chunk, the look-ahead
    // and a line span past the chunk's end; whole blocks for the map.
    const std::size_t capacity =
        RoundUp(kCacheLine + 1 + geometry.chunk + kLookAhead + kLineSpan, kCacheLine) +
        2 * kCacheLine;
    storage_.Allocate(capacity + kBufferSlack);
    ends_.resize(capacity / kCacheLine + 2);
  }

  // Holds [start, stop) of the log, stop at most its end.
  void Load(std::uint64_t start, std::uint64_t stop) {
    origin_ = start / kCacheLine * kCacheLine;
    begin_ = end_ = limit_ = mapLimit_ = static_cast<std::size_t>(start - origin_);
    mark_ = false;
    Pull(stop);
  }

  std::size_t Index(std::uint64_t offset) const {
    return static_cast<std::size_t>(offset - origin_);
  }
  std::uint64_t Offset(std::size_t index) const { return origin_ + index; }
  char At(std::size_t index) const { return storage_.data()[index]; }

  // The length of the first line held, for a Load from the log's first
  // line: code 62 when there is none (a Ctrl-Z right away), 15 when it is
  // too long.
  std::size_t FirstLineLength() {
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

  // For a Load from the byte before a chunk: the first line that begins in
  // the chunk, or kNone when none does before the limit (the Ctrl-Z, or a
  // line too long, which the chunk that holds its start fails).
  std::size_t FirstLineStart() {
    for (;;) {
      const std::size_t t = NextEnd(begin_);
      if (t == mapLimit_) {
        if (MayPull() && end_ - begin_ < kLineSpan) {
          Pull(Offset(begin_) + kLineSpan);
          continue;
        }
        return kNone;
      }
      return AfterLineEnd(t);
    }
  }

  // Converts the lines that begin in [pos, stop) into `sink`.
  template <class Sink>
  ChunkResult Walk(std::size_t pos, std::size_t stop, const LineCutter& cutter, Sink& sink) {
    static_assert(kMaxBuiltInStrings == 4);
    switch (cutter.builtInStrings()) {
      case 0:
        return WalkAs<BuiltInShape<0>>(pos, stop, cutter, sink);
      case 1:
        return WalkAs<BuiltInShape<1>>(pos, stop, cutter, sink);
      case 2:
        return WalkAs<BuiltInShape<2>>(pos, stop, cutter, sink);
      case 3:
        return WalkAs<BuiltInShape<3>>(pos, stop, cutter, sink);
      case 4:
        return WalkAs<BuiltInShape<4>>(pos, stop, cutter, sink);
      default:
        return WalkAs<PlanShape>(pos, stop, cutter, sink);
    }
  }

  // Walk, its lines cut in `Shape`.
  template <class Shape, class Sink>
  ChunkResult WalkAs(std::size_t pos, std::size_t stop, const LineCutter& cutter, Sink& sink) {
    ChunkResult result;
    std::size_t linesEnd = kNone;
    for (;;) {
      // The lines whose end is mapped, everything they use in locals: a
      // store of an archive byte could otherwise be any of them.
      const char* const data = storage_.data();
      const std::size_t mapLimit = mapLimit_;
      const LinePlan plan = cutter.plan();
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
        out += cutter.Put<Shape>(plan, data + pos, e - pos, out);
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
        sink.End(at + cutter.Put(cutter.plan(), data + pos, t - pos, at));
      }
      if (mark_) {
        result.ending = Ending::kAtMark;
        result.mark = Offset(t);
      }
      break;
    }
    if (linesEnd != kNone) result.linesEnd = Offset(linesEnd);
    return result;
  }

  // Whether [from, end of the log) holds nothing but Ctrl-Z marks.
  // The first byte from `from` on that is not a Ctrl-Z; the end when none.
  std::uint64_t PastMarks(std::uint64_t from) {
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

  // Whether the log goes on after what is held, before any Ctrl-Z.
  bool MayPull() const { return !mark_ && Offset(end_) < geometry_.end; }

  // Where the next line begins after a line end that begins at t.
  std::size_t AfterLineEnd(std::size_t t) const {
    std::size_t next = t + 1;
    if (At(t) == kCarriageReturn && next < limit_ && At(next) == kLineFeed) ++next;
    return next;
  }

  // The first CR or LF at or after `pos`, or the map limit.
  std::size_t NextEnd(std::size_t pos) const { return Cursor(ends_.data(), pos).Next(); }

  // Holds the log up to `stop` (at most its end); maps the line ends of the
  // new bytes and finds a first Ctrl-Z among them.
  void Pull(std::uint64_t stop) {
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

  // Ends the map just made from block `first` on: no bits before begin_,
  // none after the new map limit, and the bits at the limit and after it.
  void EndMap(std::size_t first) {
    mapLimit_ = MayPull() ? end_ - 1 : limit_;
    const std::size_t last = mapLimit_ / kCacheLine;
    std::uint64_t* const ends = ends_.data();
    if (first == begin_ / kCacheLine) ends[first] &= ~0ull << (begin_ % kCacheLine);
    const std::uint64_t limitBit = 1ull << (mapLimit_ % kCacheLine);
    ends[last] = (ends[last] & (limitBit - 1)) | limitBit | limitBit << 1;
    ends[last + 1] = limitBit >> 63;
  }

  // All n bytes from `offset`; a log that ends sooner was cut short.
  void ReadFully(std::uint64_t offset, char* to, std::size_t n) {
    while (n > 0) {
      const std::size_t got = file_.ReadAt(offset, to, n);
      if (got == 0) FailCutShort(path_);
      offset += got;
      to += got;
      n -= got;
    }
  }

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
  if (first == kNone || reader.Offset(first) >= stop) return {};
  return reader.Walk(first, reader.Index(stop), cutter, sink);
}

// The chunks after the first, converted by a few threads and the caller's.
// A ring of slots holds the chunks converted but not yet written: a thread
// takes the next chunk only when its slot is free, so at most `slots`
// chunks are held at once, whatever the size of the log.
class ParallelPass {
 public:
  ParallelPass(InputFile& file, const std::string& path, const Geometry& geometry,
               const LineCutter& cutter, unsigned threads)
      : file_(file), path_(path), geometry_(geometry), cutter_(cutter), slots_(threads + 2) {}

  ~ParallelPass() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  // Starts up to `count` threads; returns how many started. A thread that
  // cannot be started (no memory, no more threads) is simply not there.
  unsigned Start(unsigned count) {
    try {
      readers_.reserve(count);
      threads_.reserve(count);
      for (unsigned k = 0; k < count; ++k) {
        readers_.push_back(std::make_unique<ChunkReader>(file_, path_, geometry_));
        ChunkReader& reader = *readers_.back();
        threads_.emplace_back([this, &reader] { Work(reader); });
      }
    } catch (const std::exception&) {
      // Fewer threads, or none: the caller's thread converts what is left.
    }
    return static_cast<unsigned>(threads_.size());
  }

  // Hands the chunks from 1 on to `write` in order, with their results,
  // until `write` says stop or the last chunk is written. The caller's
  // thread converts chunks with `reader` while the next is not ready.
  template <class Write>
  void Run(ChunkReader& reader, Write write) {
    for (std::uint64_t i = 1; i < geometry_.Count(); ++i) {
      Slot& slot = slots_[i % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!slot.ready) {
          if (MayTake()) {
            const std::uint64_t j = next_++;
            lock.unlock();
            Convert(reader, j);
            lock.lock();
          } else {
            done_.wait(lock);
          }
        }
      }
      const bool goOn =
          write(std::string_view(slot.output.bytes.data(), slot.output.used), slot.result);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        written_ = i + 1;
      }
      work_.notify_one();
      if (!goOn) return;
    }
  }

 private:
  struct Slot {
    ChunkOutput output;
    ChunkResult result;
    bool ready = false;
  };

  // Under the lock: whether a chunk may be taken now.
  bool MayTake() const { return next_ < last_ && next_ < written_ + slots_.size(); }

  void Work(ChunkReader& reader) {
    for (;;) {
      std::uint64_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || next_ >= last_ || MayTake(); });
        if (stop_ || next_ >= last_) return;
        i = next_++;
      }
      Convert(reader, i);
    }
  }

  void Convert(ChunkReader& reader, std::uint64_t i) {
    Slot& slot = slots_[i % slots_.size()];
    slot.output.used = 0;
    try {
      if (slot.output.bytes.capacity() == 0) {
        slot.output.bytes.Allocate(geometry_.chunk / 2 + cutter_.maxOutput() + kBufferSlack);
      }
      BufferSink sink{slot.output, cutter_.maxOutput()};
      slot.result = ConvertChunk(reader, geometry_, i, cutter_, sink);
    } catch (...) {
      slot.result = ChunkResult{};
      slot.result.failure = std::current_exception();
    }
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.ready = true;
      // Nothing after a Ctrl-Z, a line too long or a failed read counts.
      if (slot.result.failure || slot.result.ending != Ending::kDone)
        last_ = std::min(last_, i + 1);
      wake = i == written_;
    }
    if (wake) done_.notify_one();
  }

  InputFile& file_;
  const std::string& path_;
  const Geometry& geometry_;
  const LineCutter& cutter_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<ChunkReader>> readers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable work_;  // a chunk may be taken, or the pass stops
  std::condition_variable done_;  // the next chunk to write is ready
  bool stop_ = false;
  std::uint64_t next_ = 1;                  // the next chunk to take
  std::uint64_t written_ = 1;               // chunks written (the first by the caller)
  std::uint64_t last_ = geometry_.Count();  // chunks worth taking
};

// How many threads convert: one for a small log, or where the host offers
// one processor; else as many as it offers, within the cap and one chunk each.
unsigned ThreadsFor(InputFile& file, const Geometry& geometry, const ConversionOptions& options) {
  std::uint64_t threads = options.threads;
  if (threads == 0) {
    if (geometry.end - geometry.from < kParallelLogSize) return 1;
    threads = std::min(file.ConcurrentReaders(), kMaxConversionThreads);
  }
  return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min(threads, geometry.Count())));
}

}  // namespace

ConvertResult ConvertLogInChunks(Platform& platform, const ArchivePaths& paths,
                                 const Settings& settings, const HeaderLayout& layout,
                                 const IdentityTexts& ids, std::uint64_t from,
                                 const BeforeNaming& beforeNaming, std::uint64_t until,
                                 const ConversionOptions& options) {
  ConvertResult result;
  const std::string& path = paths.sourcePath;
  const std::unique_ptr<InputFile> file = platform.OpenForReading(path);
  const Geometry geometry{from, std::max(std::min(file->Identity().size, until), from),
                          options.chunkBytes > 0 ? options.chunkBytes : kChunkSize};
  if (geometry.end == from) FailReadPastEnd(path);

  // The first line decides, before anything is created: none (a Ctrl-Z
  // first) or one too long fails, one beginning with "-" is refused.
  ChunkReader reader(*file, path, geometry);
  reader.Load(from, std::min<std::uint64_t>(geometry.end, geometry.Stop(0) + kLookAhead));
  if (reader.FirstLineLength() > 0 && reader.At(reader.Index(from)) == '-') {
    result.outcome = ConvertOutcome::kRefused;
    return result;
  }

  const ColumnCuts cuts = PrepareCuts(settings.columns, settings.deleteStrings);
  const LineCutter cutter(cuts);
  TextFileWriter archive(platform.CreateArchive(paths.archivePath), paths.archivePath);
  WriteArchiveHeader(archive, settings, layout, ids);
  WriterSink toArchive{archive, cutter.maxOutput()};

  // Takes a chunk's result in the order of the log; false once the log has
  // ended at a Ctrl-Z.
  std::uint64_t linesEnd = from;
  std::uint64_t mark = kNoOffset;
  const auto take = [&](const ChunkResult& chunk) {
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    if (chunk.ending == Ending::kTooLong) FailLineTooLong(path);
    if (chunk.linesEnd != kNoOffset) linesEnd = chunk.linesEnd;
    if (chunk.ending == Ending::kAtMark) mark = chunk.mark;
    return chunk.ending == Ending::kDone;
  };

  const unsigned threads = ThreadsFor(*file, geometry, options);
  std::unique_ptr<ParallelPass> parallel;
  if (threads > 1) {
    parallel = std::make_unique<ParallelPass>(*file, path, geometry, cutter, threads);
    if (parallel->Start(threads - 1) == 0) parallel.reset();
  }
  bool goOn =
      take(reader.Walk(reader.Index(from), reader.Index(geometry.Stop(0)), cutter, toArchive));
  if (goOn && parallel) {
    parallel->Run(reader, [&](std::string_view lines, const ChunkResult& chunk) {
      const bool more = take(chunk);
      archive.WriteLines(lines);
      return more;
    });
    parallel.reset();
  } else {
    for (std::uint64_t i = 1; goOn && i < geometry.Count(); ++i) {
      goOn = take(ConvertChunk(reader, geometry, i, cutter, toArchive));
    }
  }

  // As the line-by-line reading: the source counts as read whole when
  // nothing but end marks follows the first one.
  const std::uint64_t text = mark == kNoOffset ? geometry.end : reader.PastMarks(mark);
  FileIdentity identity = file->Identity();
  identity.size = text;
  identity.linesEnd = linesEnd;
  if (text == geometry.end) {
    result.source = identity;
  } else {
    result.markedSource = identity;
  }
  archive.Flush();
  result.archiveSize = archive.bytesWritten();
  result.archive = archive.Identity();
  if (beforeNaming) beforeNaming(result);
  if (archive.Close() == FinishResult::kNameTaken) result.outcome = ConvertOutcome::kNameTaken;
  return result;
}

}  // namespace arkivate
