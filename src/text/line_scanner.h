// The search for line ends in a log, where a carriage return and a line feed
// both end a line: one pass that looks for both bytes at once, with vector
// instructions where the processor has them (SSE2 on every x86-64, AVX2 when
// the processor offers it, chosen when first used; NEON on aarch64) and a
// plain version everywhere else. Every version gives the same answers; the
// tests and the fuzz targets hold each one to a byte-by-byte reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arkivate {

enum class ScannerKind { kScalar, kSse2, kAvx2, kNeon };

// The versions this processor can run, the plain one first; the last is the
// one in use.
const std::vector<ScannerKind>& AvailableScanners();
const char* ScannerName(ScannerKind kind);

// The first carriage return or line feed in [from, from + n), or null.
const char* FindCrOrLf(const char* from, std::size_t n);
const char* FindCrOrLf(ScannerKind kind, const char* from, std::size_t n);

// The line-end map of `words` blocks of 64 bytes from `blocks`, which must
// be 64-byte aligned: bit j of bits[k] is set when byte 64 k + j is a
// carriage return or a line feed. Returns whether some byte of the blocks
// is a Ctrl-Z (the end-of-file mark), found in the same pass, so that the
// caller looks for where it is only in the rare log that has one.
bool MapLineEnds(const char* blocks, std::size_t words, std::uint64_t* bits);
bool MapLineEnds(ScannerKind kind, const char* blocks, std::size_t words, std::uint64_t* bits);

}  // namespace arkivate
