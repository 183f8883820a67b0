/*
 * Sorts every pairing of an active column with a delete string that fits it into what the per-line
 * test reads: lanes for the first fields, single probes for the rest, and an exact list of them
 * all to settle hits on long strings.
 */
#include "convert/delete_lanes.h"

namespace arkivate {

DeleteTest::DeleteTest(const ColumnCuts& cuts) {
#if ARKIVATE_VECTOR_DELETE_TEST
  std::size_t laneFields = 0;
  std::array<std::size_t, DeleteLanes::kLanes> laneLength{};
#endif
  for (std::size_t k = 0; k < cuts.activeColumns; ++k) {
    // Column starts count from 1, line offsets from 0.
    const auto from = static_cast<std::size_t>(cuts.start[k] - 1);
    const auto length = static_cast<std::size_t>(cuts.length[k]);
    bool some = false;
    for (const DeleteString& d : cuts.deleteStrings) {
      if (length < d.text.size()) continue;
      some = true;
      // Only a view is kept, so the string's bytes must outlive this object.
      exact_.push_back({from, d.text});
      someLong_ = someLong_ || d.text.size() > 8;
    }
    // A field no string fits needs no lane.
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
        // With fields of 9 and 5 bytes, a string of 6 is tested in lane 0 only; lanes 1 to 3 get
        // the pattern that cannot match.
        const bool fits = lane < laneFields && laneLength[lane] >= d.text.size();
        lanes.prefixLow[lane] = fits ? static_cast<std::uint32_t>(d.prefix) : 1;
        lanes.prefixHigh[lane] = fits ? static_cast<std::uint32_t>(d.prefix >> 32) : 1;
        lanes.maskLow[lane] = fits ? static_cast<std::uint32_t>(d.mask) : 0;
        lanes.maskHigh[lane] = fits ? static_cast<std::uint32_t>(d.mask >> 32) : 0;
      }
    }
  }
#endif
  // Otherwise the lanes' answer is already final.
  slow_ = someLong_ || !probes_.empty();
}

// A prefix hit does not say which pair matched, so all are compared again, in full.
bool DeleteTest::ExactHit(const char* line) const {
  for (const Exact& e : exact_) {
    if (std::memcmp(line + e.from, e.text.data(), e.text.size()) == 0) return true;
  }
  return false;
}

}  // namespace arkivate
