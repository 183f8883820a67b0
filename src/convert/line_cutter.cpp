/*
 * Works out once per run where each column's bytes go, so that Put can cut a full-length line with
 * fixed 16-byte moves. The constructor turns the prepared cuts into a plan of moves, marker and
 * line-end places and delete lanes, then checks that plan against the built-in layout, which
 * decides the places type WithPlaces hands out. Two out-of-line helpers serve the rarer cases:
 * layouts with too many moves, and lines too short for some column.
 */
#include "convert/line_cutter.h"

#include <algorithm>
#include <utility>

namespace arkivate {

namespace {
// No archive offset equals this, so the first column fails the join test and moves.back() is not
// called on an empty list.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
}  // namespace

// Keeps a reference to `cuts`, which must outlive the cutter.
LineCutter::LineCutter(const ColumnCuts& cuts) : cuts_(cuts), deleteTest_(cuts) {
  PlanPlaces& places = plan_.places;
  std::size_t at = 0;
  std::vector<FieldMove> moves;
  std::size_t segmentEnd = kNone, segmentOutEnd = kNone;
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    if (k == 3) {
      places.markerAt = at;
      at += kMarkerLength;
    }
    const auto from = static_cast<std::size_t>(cuts.start[k] - 1);
    const auto length = static_cast<std::size_t>(cuts.length[k]);
    const std::size_t to = at;
    at += length;
    // An empty column leaves the segment ends alone, so the columns on either side of it can still
    // join.
    if (length == 0) continue;
    // A field that goes on where the one before it ended, in the line and
    // in the archive line, continues its moves.
    std::size_t done = 0;
    if (from == segmentEnd && to == segmentOutEnd) {
      // The last move may already reach into this field. In the built-in layout the second field's
      // move runs to 11 + 16 = 27 and the third field starts at 22, so 5 of its 6 bytes are done
      // and one more move, from 38 to 27, brings the last.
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
    places.markerAt = at;
    at += kMarkerLength;
  }
  places.fullOutput = at + 2;
  places.fullLength = cuts.fullLength;
  plan_.firstStart = cuts.fullLength;
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    if (cuts.length[k] > 0)
      plan_.firstStart = std::min(plan_.firstStart, static_cast<std::size_t>(cuts.start[k] - 1));
  }
  places.moveCount = moves.size();
  if (moves.size() <= kMaxMoves) {
    // MoveFields enters its switch at the move count and falls through to move(7), so four moves
    // must stand at indexes 4 to 7.
    std::copy(moves.begin(), moves.end(), places.moves.end() - moves.size());
  }
  manyMoves_ = std::move(moves);
  const DeleteLanes& lanes = deleteTest_.lanes();
  places.laneFrom = lanes.from;
  places.laneStrings = lanes.count;
  plan_.strings = lanes.strings;
  plan_.slowTest = deleteTest_.slow();
  builtIn_ = HasBuiltInPlaces(plan_) && places.laneStrings <= kMaxBuiltInStrings;
}

// firstStart, the strings and slowTest are not compared, because Put reads them from the plan
// whichever places type it gets.
bool LineCutter::HasBuiltInPlaces(const LinePlan& plan) {
  using B = BuiltInLayout;
  const PlanPlaces& p = plan.places;
  if (p.fullLength != B::fullLength || p.fullOutput != B::fullOutput || p.markerAt != B::markerAt ||
      p.moveCount != B::moveCount) {
    return false;
  }
  for (std::size_t i = kMaxMoves - B::moveCount; i < kMaxMoves; ++i) {
    if (p.moves[i].from != B::moves[i].from || p.moves[i].to != B::moves[i].to) return false;
  }
  // A lane that no string fits may read any field: no bytes match it.
  for (std::size_t lane = 0; lane < DeleteLanes::kLanes; ++lane) {
    if (p.laneFrom[lane] == B::laneFrom[lane]) continue;
    for (std::size_t k = 0; k < p.laneStrings; ++k) {
      if ((plan.strings[k].maskLow[lane] | plan.strings[k].maskHigh[lane]) != 0) return false;
    }
  }
  return true;
}

void LineCutter::CopyMany(const char* line, char* out) const {
  // The order matters: a move can write up to 15 bytes past its field, and the next field's moves
  // write over them.
  for (const FieldMove& each : manyMoves_) std::memcpy(out + each.to, line + each.from, 16);
}

std::size_t LineCutter::CutShort(std::string_view line, char* out) const {
  std::array<std::string_view, kColumnCount> fields;
  if (!CutFields(line, cuts_, fields)) return 0;
  return static_cast<std::size_t>(PutArchiveLine(out, fields) - out);
}

}  // namespace arkivate
