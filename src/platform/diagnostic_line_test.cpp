/*
 * Compares texts with their expected escaped form, including backslashes and bytes above 127,
 * which must stay as they are.
 */
#include "platform/diagnostic_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace arkivate {
namespace {

TEST(DiagnosticLine, EscapeControlBytesKeepsADiagnosticOnOneLine) {
  // The row with a NUL gives its length, 4, because a C string would end there.
  const std::pair<std::string, std::string> rows[] = {
      {"C:\\TERM\\A.LOG", "C:\\TERM\\A.LOG"},
      {"A\nB", "A\\nB"},
      {"A\r\nB\tC", "A\\r\\nB\\tC"},
      {std::string("\x1a\x7f\0!", 4), "\\x1a\\x7f\\x00!"},
      {"\x80\xff", "\x80\xff"},
  };
  for (const auto& [text, shown] : rows) EXPECT_EQ(EscapeControlBytes(text), shown) << text;
}

}  // namespace
}  // namespace arkivate
