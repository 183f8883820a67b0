/*
 * Puts code page 437 text on the platform's console as UTF-8 and keeps count of the cursor's
 * column. The shared state is column_, counted from 1. Write, TabTo and NextZone first decide
 * whether a new line is needed, then hand their text or blanks to Show, which counts, breaks and
 * converts. Columns are counted before conversion, while one byte is still one character.
 */
#include "text/console.h"

#include <array>
#include <cstdint>

#include "text/numbers.h"

namespace arkivate {
namespace {

// Zones begin at columns 1, 15, 29, 43 and 57.
constexpr int kZoneWidth = 14;
constexpr int kLastZoneStart = 57;

// Code points of bytes 128 to 255.
constexpr std::array<std::uint16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Codes of 16 bits need at most three bytes: 0x2591 becomes E2 96 91.
void AppendUtf8(std::string& out, std::uint16_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Byte 0xB0 takes entry 48, which is 0x2591; bytes below 0x80 keep their value.
    AppendUtf8(out, byte < 0x80 ? byte : kHighHalf[byte - 0x80]);
  }
  return out;
}

void Console::Show(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    // The line breaks as soon as its last column is filled, so column_ never passes kConsoleWidth.
    if (column_ == kConsoleWidth) {
      out.push_back('\n');
      column_ = 1;
    } else {
      ++column_;
    }
  }
  platform_.WriteConsole(Cp437ToUtf8(out));
}

void Console::Write(std::string_view text) {
  const auto length = static_cast<int>(text.size());
  // The sum is the column of the last character. Text longer than a whole line stays where it is,
  // since a new line would not make it fit.
  if (column_ + length - 1 > kConsoleWidth && length <= kConsoleWidth) EndLine();
  Show(text);
}

void Console::WriteNumber(float value) { Write(PrintForm(value)); }

void Console::EndLine() {
  platform_.WriteConsole("\n");
  column_ = 1;
}

void Console::TabTo(int n) {
  // Columns beyond the width wrap, so kConsoleWidth + 5 means column 5; numbers outside 1 to 256
  // mean column 1.
  const int target = (n >= 1 && n <= 256) ? (n - 1) % kConsoleWidth + 1 : 1;
  if (target < column_) EndLine();
  if (target > column_) Show(std::string(static_cast<std::size_t>(target - column_), ' '));
}

void Console::NextZone() {
  if (column_ >= kLastZoneStart) {
    EndLine();
    return;
  }
  // From column 20 this gives (19 / 14 + 1) * 14 + 1 = 29. A cursor already at a zone's start
  // moves on to the next zone.
  const int next = ((column_ - 1) / kZoneWidth + 1) * kZoneWidth + 1;
  Show(std::string(static_cast<std::size_t>(next - column_), ' '));
}

}  // namespace arkivate
