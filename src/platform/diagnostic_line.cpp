/*
 * Turns the bytes that could break up a line into visible text, in one pass that copies the rest
 * unchanged.
 */
#include "platform/diagnostic_line.h"

namespace arkivate {

std::string EscapeControlBytes(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (const char c : t) {
    // Where char is signed, 0x80 would be negative and fail the test for 32 and above.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace arkivate
