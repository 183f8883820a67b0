// Cutting the lines of the chunked pass: ConvertLine's rule, made ready for
// one run. A line that holds every column whole (nearly every line of a log)
// is cut by a plan of plain data: the fields lie at fixed places in the line
// and in the archive line, so fields that touch in both are copied as one,
// in 16-byte moves straight to their places, in the order of the archive
// line; the marker and the line end go in last, over what the moves wrote
// past their ends. A line is written whether a delete string drops it or
// not, then counted or not, with no branch. Shorter lines take the slow way,
// CutFields.
//
// Where the places are read from is a type, the places of a walk, with the
// same members either way: PlanPlaces reads them from the run's plan (a copy
// in the walk's locals, one load per place on every line), BuiltInPlaces<n>
// has them as constants for the built-in columns (the terminal's own layout)
// with n delete strings, so that a line loads nothing but its own bytes and
// the delete strings. The cutter and the delete lanes both read them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "convert/delete_lanes.h"
#include "convert/line_bytes.h"
#include "convert/line_conversion.h"

namespace arkivate {

// One 16-byte move of a field.
struct FieldMove {
  std::uint32_t from;  // in the line
  std::uint32_t to;    // in the archive line
};
// Moves a plan holds for straight code; a layout with more takes a loop.
inline constexpr std::size_t kMaxMoves = 8;

struct LinePlan;

// The places of the run's plan.
struct PlanPlaces {
  std::size_t fullLength = 0;  // a shorter line is cut the slow way
  std::size_t fullOutput = 0;  // the archive line's length, its CR LF included
  std::size_t markerAt = 0;
  std::size_t moveCount = 0;                 // more than kMaxMoves: the loop
  std::array<FieldMove, kMaxMoves> moves{};  // right-aligned, for a jump into straight code
  std::array<std::size_t, DeleteLanes::kLanes> laneFrom{};  // where each lane's field begins
  std::size_t laneStrings = 0;                              // the strings the lanes test

  static const PlanPlaces& Of(const LinePlan& plan);
};

// The places of the built-in columns (kBuiltInColumns: from 1, 23, 34 and
// 56, 11, 11, 6 and 6 bytes long), which nearly every log has.
struct BuiltInLayout {
  static constexpr std::size_t fullLength = 61;
  static constexpr std::size_t fullOutput = 38;
  static constexpr std::size_t markerAt = 28;
  static constexpr std::size_t moveCount = 4;
  static constexpr std::array<FieldMove, kMaxMoves> moves{
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {22, 11}, {38, 27}, {55, 30}}};
  static constexpr std::array<std::size_t, DeleteLanes::kLanes> laneFrom{0, 22, 33, 55};
};

// The built-in places with `n` delete strings in the lanes.
template <std::size_t n>
struct BuiltInPlaces : BuiltInLayout {
  static constexpr std::size_t laneStrings = n;
  static BuiltInPlaces Of(const LinePlan&) { return {}; }
};
// Built-in places are made for up to this many delete strings.
inline constexpr std::size_t kMaxBuiltInStrings = 4;

// What a walk copies into its locals to cut the lines of a run: the places,
// and what is not a place.
struct LinePlan {
  PlanPlaces places;
  std::size_t firstStart = 0;  // a line shorter than this (an empty line) has only empty fields
  std::array<DeleteLanes::String, kMaxDeleteStrings> strings{};  // the lanes' delete strings
  bool slowTest = false;  // the delete test goes on to DeleteTest::Confirm
};

inline const PlanPlaces& PlanPlaces::Of(const LinePlan& plan) { return plan.places; }

class LineCutter {
 public:
  explicit LineCutter(const ColumnCuts& cuts);

  const LinePlan& plan() const { return plan_; }

  // The longest archive line this run can write, its line end included.
  std::size_t maxOutput() const { return plan_.places.fullOutput; }

  // f(places) with the places type this run's lines are cut in: the
  // built-in places when the plan writes every line as they do, else the
  // plan's. The object is for its type; a walk takes its own with Of.
  template <class F>
  decltype(auto) WithPlaces(F&& f) const {
    static_assert(kMaxBuiltInStrings == 4);
    if (builtIn_) {
      switch (plan_.places.laneStrings) {
        case 0:
          return f(BuiltInPlaces<0>{});
        case 1:
          return f(BuiltInPlaces<1>{});
        case 2:
          return f(BuiltInPlaces<2>{});
        case 3:
          return f(BuiltInPlaces<3>{});
        default:
          return f(BuiltInPlaces<4>{});
      }
    }
    return f(plan_.places);
  }

  // Writes the archive line of `line` (without its line end) with its CR LF
  // at `out`, whether a delete string drops it or not, and returns its
  // length, or 0 when a string drops it. A kept line is never 0 long: it
  // holds at least the marker and the CR LF, so the walk counts a drop as
  // a 0. `plan` is plan(), or a copy, and
  // `places` its places or the type WithPlaces chose. Reads up to
  // kBufferSlack bytes past the line; may write up to kBufferSlack bytes
  // past maxOutput().
  template <class Places>
  [[gnu::always_inline]] std::size_t Put(const Places& places, const LinePlan& plan,
                                         const char* __restrict line, std::size_t length,
                                         char* __restrict out) const {
    if (length < places.fullLength) [[unlikely]] {
      // No delete string (two bytes or more) begins an empty field.
      if (length <= plan.firstStart) {
        std::memcpy(out, kEmptyFieldsLine.data(), kEmptyFieldsLine.size());
        return kEmptyFieldsLine.size();
      }
      return CutShort(std::string_view(line, length), out);
    }
    bool drop = false;
#if ARKIVATE_VECTOR_DELETE_TEST
    drop = LanesHit(places, plan.strings.data(), line);
#endif
    if (plan.slowTest) [[unlikely]]
      drop = deleteTest_.Confirm(line, drop);
    MoveFields(places, line, out);
    std::memcpy(out + places.markerAt, kArchiveMarker.data(), kMarkerLength);
    std::memcpy(out + places.fullOutput - 2, "\r\n", 2);
    // A mask, not `drop ? 0 : fullOutput`: the walk counts the drops from
    // this length too, and a select used twice was compiled as a branch,
    // which the delete test's answer mispredicts.
    return places.fullOutput & (static_cast<std::size_t>(drop) - 1);
  }

 private:
  static constexpr std::size_t kMarkerLength = kArchiveMarker.size();
  static constexpr std::string_view kEmptyFieldsLine = "> \r\n";
  static_assert(kEmptyFieldsLine.substr(0, kMarkerLength) == kArchiveMarker);

  // The moves of a line, at `out`: straight code from the count on, which
  // is the same for every line (a constant for the built-in places).
  template <class Places>
  [[gnu::always_inline]] void MoveFields(const Places& places, const char* __restrict line,
                                         char* __restrict out) const {
    const auto move = [&](std::size_t i) {
      std::memcpy(out + places.moves[i].to, line + places.moves[i].from, 16);
    };
    switch (places.moveCount) {
      default:
        CopyMany(line, out);
        break;
      case 8:
        move(0);
        [[fallthrough]];
      case 7:
        move(1);
        [[fallthrough]];
      case 6:
        move(2);
        [[fallthrough]];
      case 5:
        move(3);
        [[fallthrough]];
      case 4:
        move(4);
        [[fallthrough]];
      case 3:
        move(5);
        [[fallthrough]];
      case 2:
        move(6);
        [[fallthrough]];
      case 1:
        move(7);
        [[fallthrough]];
      case 0:
        break;
    }
  }

  // Fields of more than kMaxMoves moves in all.
  [[gnu::noinline]] void CopyMany(const char* line, char* out) const;

  // A line too short for some column: the fields as CutFields cuts them.
  [[gnu::noinline]] std::size_t CutShort(std::string_view line, char* out) const;

  // Whether the plan writes every line as the built-in places do.
  static bool HasBuiltInPlaces(const LinePlan& plan);

  const ColumnCuts& cuts_;
  DeleteTest deleteTest_;
  LinePlan plan_;
  std::vector<FieldMove> manyMoves_;
  bool builtIn_ = false;
};

}  // namespace arkivate
