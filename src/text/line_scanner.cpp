/*
 * Finds CR and LF bytes through interchangeable pairs of find and map functions, one pair per
 * instruction set. A find function returns the first hit and hands a tail too short for its step
 * to a narrower one, down to the byte loop. A map function takes whole 64-byte blocks, writes one
 * bit per byte and gathers Ctrl-Z matches on the way. Public calls without a kind use the pair for
 * the last available kind, looked up once; calls with a kind look up that pair each time.
 */
#include "text/line_scanner.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
// On other processors the name stays undefined, #if reads it as 0, and the vector code is left
// out.
#define ARKIVATE_X86_64 1
#include <immintrin.h>
#elif defined(__aarch64__)
#define ARKIVATE_AARCH64 1
#include <arm_neon.h>
#endif

namespace arkivate {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kMark = '\x1a';

// The plain version, eight bytes at a time: a word with no CR and no LF in
// it (nearly every word) costs a few operations; the one that has is looked
// at byte by byte, which keeps it free of the byte order.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kEveryCr = 0x0D0D0D0D0D0D0D0Dull;
constexpr std::uint64_t kEveryLf = 0x0A0A0A0A0A0A0A0Aull;
constexpr std::uint64_t kEveryMark = 0x1A1A1A1A1A1A1A1Aull;

// The top bit of each byte of `word` that is `every`'s byte, none other.
inline std::uint64_t BytesOf(std::uint64_t word, std::uint64_t every) {
  // XOR turns each byte equal to the wanted one into zero, so the next line has to find zero
  // bytes.
  const std::uint64_t x = word ^ every;
  // Adding 0x7F to the low seven bits sets a byte's top bit unless they are all zero; the sum is
  // at most 0xFE, so nothing carries into the neighbour. OR with x covers a byte whose top bit
  // alone is set. Looking for CR, 0x0D gives x = 0x00, then 0x7F, inverted 0x80: a hit. 0x8D gives
  // x = 0x80, then 0xFF, inverted 0x00: no hit.
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The top bit of each byte of `word` that is a CR or an LF, none other.
inline std::uint64_t CrOrLfBytes(std::uint64_t word) {
  return BytesOf(word, kEveryCr) | BytesOf(word, kEveryLf);
}

inline bool IsLineEnd(char c) { return c == kCr || c == kLf; }

const char* FindScalar(const char* from, std::size_t n) {
  const char* p = from;
  const char* const end = from + n;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    // memcpy allows the read from any address, since the search may start anywhere in the text.
    std::memcpy(&word, p, 8);
    // p is left at the start of this word, so the loop below finds which of its bytes comes first.
    if (CrOrLfBytes(word) != 0) break;
  }
  // Serves both the word that stopped the loop above and a tail of up to seven bytes.
  for (; p != end; ++p) {
    if (IsLineEnd(*p)) return p;
  }
  return nullptr;
}

bool MapScalar(const char* blocks, std::size_t words, std::uint64_t* bits) {
  std::uint64_t marks = 0;
  for (std::size_t k = 0; k < words; ++k) {
    const char* block = blocks + 64 * k;
    std::uint64_t map = 0;
    for (int part = 0; part < 8; ++part) {
      std::uint64_t word;
      std::memcpy(&word, block + 8 * part, 8);
      // Must come before the continue: a word may hold a Ctrl-Z and no line end.
      marks |= BytesOf(word, kEveryMark);
      if (CrOrLfBytes(word) == 0) continue;
      for (int i = 0; i < 8; ++i) {
        // Widened before the shift, which goes up to 63. Byte 3 of part 2 sets bit 19.
        map |= static_cast<std::uint64_t>(IsLineEnd(block[8 * part + i])) << (8 * part + i);
      }
    }
    bits[k] = map;
  }
  return marks != 0;
}

#if ARKIVATE_X86_64

// The builtin is undefined for zero, so callers test the mask first. Bit 0 stands for the lowest
// address, which makes the lowest set bit the earliest byte.
inline int FirstBit(unsigned mask) { return __builtin_ctz(mask); }

const char* FindSse2(const char* from, std::size_t n) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const char* p = from;
  const char* const end = from + n;
  // A vector is loaded only when 16 bytes remain, so nothing past the end is read.
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    if (mask != 0) return p + FirstBit(mask);
  }
  return FindScalar(p, static_cast<std::size_t>(end - p));
}

bool MapSse2(const char* blocks, std::size_t words, std::uint64_t* bits) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i mark = _mm_set1_epi8(kMark);
  __m128i marks = _mm_setzero_si128();
  for (std::size_t k = 0; k < words; ++k) {
    const char* block = blocks + 64 * k;
    std::uint64_t map = 0;
    for (int part = 0; part < 4; ++part) {
      // An aligned load, which may fault on a block that is not aligned; the search above uses the
      // unaligned form because its start is arbitrary.
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      const auto mask = static_cast<std::uint16_t>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
      // Each part fills its own 16 bits: a hit in byte 2 of part 1 becomes bit 18.
      map |= static_cast<std::uint64_t>(mask) << (16 * part);
      // Matches are collected without a branch and tested once after the last block.
      marks = _mm_or_si128(marks, _mm_cmpeq_epi8(v, mark));
    }
    bits[k] = map;
  }
  return _mm_movemask_epi8(marks) != 0;
}

// The attribute enables AVX2 for this function alone, so the rest of the file still runs on
// processors without it. Calling it there would be an illegal instruction.
__attribute__((target("avx2"))) const char* FindAvx2(const char* from, std::size_t n) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const char* p = from;
  const char* const end = from + n;
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf))));
    if (mask != 0) return p + FirstBit(mask);
  }
  // Up to 31 bytes are left: SSE2 takes 16 of them if it can, and the scalar loop the rest.
  return FindSse2(p, static_cast<std::size_t>(end - p));
}

__attribute__((target("avx2"))) bool MapAvx2(const char* blocks, std::size_t words,
                                             std::uint64_t* bits) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i mark = _mm256_set1_epi8(kMark);
  __m256i marks = _mm256_setzero_si256();
  for (std::size_t k = 0; k < words; ++k) {
    const char* block = blocks + 64 * k;
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(block + 32));
    // The unsigned cast matters: a match in byte 31 makes the int result negative, and widening it
    // as signed would set all of the upper 32 bits.
    const auto lowMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(low, lf))));
    const auto highMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(high, cr), _mm256_cmpeq_epi8(high, lf))));
    bits[k] = static_cast<std::uint64_t>(highMask) << 32 | lowMask;
    marks = _mm256_or_si256(
        marks, _mm256_or_si256(_mm256_cmpeq_epi8(low, mark), _mm256_cmpeq_epi8(high, mark)));
  }
  return _mm256_movemask_epi8(marks) != 0;
}

#endif  // ARKIVATE_X86_64

#if ARKIVATE_AARCH64

inline uint8x16_t CrOrLf(uint8x16_t v) {
  return vorrq_u8(vceqq_u8(v, vdupq_n_u8(kCr)), vceqq_u8(v, vdupq_n_u8(kLf)));
}

const char* FindNeon(const char* from, std::size_t n) {
  const char* p = from;
  const char* const end = from + n;
  for (; end - p >= 16; p += 16) {
    const uint8x16_t hits = CrOrLf(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)));
    // Four bits per byte: the narrowing shift keeps half of each 0xFF.
    const std::uint64_t nibbles =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    // Each byte owns four bits, so the count of trailing zeros is divided by four: a match in byte
    // 5 gives 20, then 5.
    if (nibbles != 0) return p + (__builtin_ctzll(nibbles) >> 2);
  }
  return FindScalar(p, static_cast<std::size_t>(end - p));
}

bool MapNeon(const char* blocks, std::size_t words, std::uint64_t* bits) {
  // A matching byte is 0xFF, and the AND keeps the weight of its place within its group of eight.
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t mark = vdupq_n_u8(kMark);
  uint8x16_t marks = vdupq_n_u8(0);
  for (std::size_t k = 0; k < words; ++k) {
    const auto* block = reinterpret_cast<const std::uint8_t*>(blocks + 64 * k);
    const uint8x16_t va = vld1q_u8(block), vb = vld1q_u8(block + 16);
    const uint8x16_t vc = vld1q_u8(block + 32), vd = vld1q_u8(block + 48);
    marks = vorrq_u8(marks, vorrq_u8(vorrq_u8(vceqq_u8(va, mark), vceqq_u8(vb, mark)),
                                     vorrq_u8(vceqq_u8(vc, mark), vceqq_u8(vd, mark))));
    const uint8x16_t a = vandq_u8(CrOrLf(va), weights);
    const uint8x16_t b = vandq_u8(CrOrLf(vb), weights);
    const uint8x16_t c = vandq_u8(CrOrLf(vc), weights);
    const uint8x16_t d = vandq_u8(CrOrLf(vd), weights);
    // Pairwise sums gather the eight weighted bytes of each half into one.
    uint8x16_t sum = vpaddq_u8(vpaddq_u8(a, b), vpaddq_u8(c, d));
    // Third round of sums: each of the low eight bytes now covers eight source bytes. The weights
    // are distinct bits adding up to at most 255, so no sum overflows.
    sum = vpaddq_u8(sum, sum);
    bits[k] = vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
  }
  return vmaxvq_u8(marks) != 0;
}

#endif  // ARKIVATE_AARCH64

// Keeps a find and a map of the same kind together, so both are chosen in one step.
struct Scanner {
  ScannerKind kind;
  const char* (*find)(const char*, std::size_t);
  bool (*map)(const char*, std::size_t, std::uint64_t*);
};

// Does not ask the processor: kAvx2 should come from AvailableScanners, which does.
Scanner ScannerOf(ScannerKind kind) {
  switch (kind) {
#if ARKIVATE_X86_64
    case ScannerKind::kSse2:
      return {kind, FindSse2, MapSse2};
    case ScannerKind::kAvx2:
      return {kind, FindAvx2, MapAvx2};
#endif
#if ARKIVATE_AARCH64
    case ScannerKind::kNeon:
      return {kind, FindNeon, MapNeon};
#endif
    // A kind not built for this processor family, such as kNeon on x86-64, gets the scalar pair.
    default:
      return {ScannerKind::kScalar, FindScalar, MapScalar};
  }
}

// Order matters: Best takes the last entry, so the preferred version must be added last.
std::vector<ScannerKind> FindAvailable() {
  std::vector<ScannerKind> kinds = {ScannerKind::kScalar};
#if ARKIVATE_X86_64
  kinds.push_back(ScannerKind::kSse2);
  if (__builtin_cpu_supports("avx2")) kinds.push_back(ScannerKind::kAvx2);
#endif
#if ARKIVATE_AARCH64
  kinds.push_back(ScannerKind::kNeon);
#endif
  return kinds;
}

// Chosen once, when first needed: a run that converts nothing never asks.
const Scanner& Best() {
  // back() is valid because the scalar kind is in the list on every processor. Initialisation of a
  // local static happens once, even with several threads.
  static const Scanner best = ScannerOf(AvailableScanners().back());
  return best;
}

}  // namespace

const std::vector<ScannerKind>& AvailableScanners() {
  static const std::vector<ScannerKind> kinds = FindAvailable();
  return kinds;
}

const char* ScannerName(ScannerKind kind) {
  switch (kind) {
    case ScannerKind::kScalar:
      return "scalar";
    case ScannerKind::kSse2:
      return "SSE2";
    case ScannerKind::kAvx2:
      return "AVX2";
    case ScannerKind::kNeon:
      return "NEON";
  }
  // Reached only by a value that is none of the four enumerators.
  return "?";
}

const char* FindCrOrLf(const char* from, std::size_t n) { return Best().find(from, n); }

const char* FindCrOrLf(ScannerKind kind, const char* from, std::size_t n) {
  return ScannerOf(kind).find(from, n);
}

// With zero words nothing is read or written and the answer is false.
bool MapLineEnds(const char* blocks, std::size_t words, std::uint64_t* bits) {
  return Best().map(blocks, words, bits);
}

bool MapLineEnds(ScannerKind kind, const char* blocks, std::size_t words, std::uint64_t* bits) {
  return ScannerOf(kind).map(blocks, words, bits);
}

}  // namespace arkivate
