// The 80-column console that every report is laid out on. The model keeps
// the column (1 to 80) and continues on the next line after column 80; each
// line end, and each wrap, reaches the host as "\n", and code page 437 bytes
// reach it as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace arkivate {

inline constexpr int kConsoleWidth = 80;

class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}

  // A text that does not fit in the rest of the line, and is not longer than
  // a line, starts on the next line.
  void Write(std::string_view text);
  void WriteNumber(float value);
  void EndLine();
  // To column ((n - 1) mod 80) + 1 for n in 1..256, else column 1; a line end
  // first when the target is left of the column.
  void TabTo(int n);
  // To the next print zone (columns 1, 15, 29, 43, 57); from column 57 on, a
  // line end instead.
  void NextZone();

  int column() const { return column_; }

 private:
  // Shows the bytes one by one, wrapping after column 80.
  void Show(std::string_view text);

  Platform& platform_;
  int column_ = 1;
};

// The UTF-8 form of code page 437 text.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace arkivate
