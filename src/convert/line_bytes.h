// The byte moves of cutting lines, shared by the line-by-line reading and
// the chunked pass. Each may touch bytes past the ends of what it reads and
// writes; the readers' and the writers' buffers carry kBufferSlack bytes
// after their contents for it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/settings.h"

namespace arkivate {

// What stands between the third and the fourth field of an archive line.
inline constexpr std::string_view kArchiveMarker = "> ";

// Eight bytes from `p`, in the host's byte order.
inline std::uint64_t Load64(const char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Copies n bytes in 16-byte blocks: up to 15 bytes past the end of both
// `from` and `to` are touched.
inline char* CopyBlocks(char* to, const char* from, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
  return to + n;
}

// The archive line of cut fields (three, the marker, the rest; an inactive
// fifth field is empty) with its CR LF at `out`; returns its end.
inline char* PutArchiveLine(char* out, const std::array<std::string_view, kColumnCount>& fields) {
  for (std::size_t k = 0; k < 3; ++k) out = CopyBlocks(out, fields[k].data(), fields[k].size());
  std::memcpy(out, kArchiveMarker.data(), kArchiveMarker.size());
  out += kArchiveMarker.size();
  for (std::size_t k = 3; k < kColumnCount; ++k)
    out = CopyBlocks(out, fields[k].data(), fields[k].size());
  std::memcpy(out, "\r\n", 2);
  return out + 2;
}

}  // namespace arkivate
