// The delete test of the chunked pass, for a line that holds every column
// whole: whether one of the delete strings begins one of the fields it fits
// in. Nearly every line takes the lanes alone: the first eight bytes of up
// to four fields in the lanes of two vectors, every string tested against
// the four at once, with no branch. A fifth field, hosts without SSE2 or
// NEON and delete strings of more than eight bytes take DeleteTest::Confirm
// as well, which a line reaches only when the run needs it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "convert/line_bytes.h"
#include "convert/line_conversion.h"

#if defined(__x86_64__) || defined(_M_X64)
#define ARKIVATE_X86_64 1
#define ARKIVATE_VECTOR_DELETE_TEST 1
#include <emmintrin.h>
#elif defined(__aarch64__)
#define ARKIVATE_VECTOR_DELETE_TEST 1
#include <arm_neon.h>
#endif

namespace arkivate {

// The lanes as plain data the walk copies into its locals, where no store of
// an archive byte can reach them. A lane whose field a string does not fit
// has a mask of 0 and a prefix of 1, which no bytes match.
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
// Whether one of the first places.laneStrings of `strings` begins the field
// of some lane of `line`, the lanes' fields beginning at places.laneFrom.
// `Places` is a places type of line_cutter.h: where its places are constants,
// the test loads nothing but the line's bytes and the strings.
template <class Places>
[[gnu::always_inline]] inline bool LanesHit(const Places& places,
                                            const DeleteLanes::String* strings, const char* line) {
#if ARKIVATE_X86_64
  const auto load = [&](std::size_t lane) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + places.laneFrom[lane]));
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
    std::memcpy(&word, line + places.laneFrom[lane], 8);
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
  Any any = none();
  // Straight code for up to four strings: a count that is a constant leaves
  // only its own tests, and a run-time count is the same for every line, so
  // the jump goes the same way each time.
  switch (places.laneStrings) {
    default:
      for (std::size_t i = 4; i < places.laneStrings; ++i) any = either(any, test(strings[i]));
      [[fallthrough]];
    case 4:
      any = either(any, test(strings[3]));
      [[fallthrough]];
    case 3:
      any = either(any, test(strings[2]));
      [[fallthrough]];
    case 2:
      any = either(any, test(strings[1]));
      [[fallthrough]];
    case 1:
      any = either(any, test(strings[0]));
      [[fallthrough]];
    case 0:
      break;
  }
  return some(any);
}
#endif

// The lanes of a run and the slow ways beside them, made once from its cuts.
class DeleteTest {
 public:
  explicit DeleteTest(const ColumnCuts& cuts);

  // Empty (count 0) on hosts without vector lanes.
  const DeleteLanes& lanes() const { return lanes_; }
  // Whether a line must go on to Confirm.
  bool slow() const { return slow_; }

  // The lanes' answer `hit` for `line`, completed: the fields of no lane,
  // and strings of more than eight bytes in full. Reads up to eight bytes
  // past a field.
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
  [[gnu::noinline]] bool ExactHit(const char* line) const;

  DeleteLanes lanes_;
  std::vector<Probe> probes_;  // the fields of no lane, one string at a time
  std::vector<Exact> exact_;   // every field and string that fits it
  bool someLong_ = false;
  bool slow_ = false;
};

}  // namespace arkivate
