/*
 * Checks column handling by what reaches the host: each row starts a fresh console, moves it to a
 * column, runs one step and compares the captured text, spaces and line ends included. The column
 * itself is never read, so a wrong one shows up only through the padding or wrapping it causes.
 * The code page conversion is tested directly, without a console.
 */
#include "text/console.h"

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace arkivate {
namespace {

using testing::TestHost;

// Brings a console to `column` with "x" characters, runs `step`, and returns
// what the step showed, with "\n" for line ends.
template <typename Step>
std::string ShownFrom(int column, Step step) {
  TestHost host;
  Console console(*host.platform);
  // One character fewer than the column, as counting starts at 1: for column 60, 59 characters are
  // written.
  console.Write(std::string(static_cast<std::size_t>(column - 1), 'x'));
  // Drops the filler but leaves the console's column as it is, so only the step's own output is
  // returned.
  host.out.clear();
  step(console);
  return host.out;
}

TEST(Console, ZonesTabsAndTheWrapRule) {
  struct Row {
    const char* what;
    std::string shown;
    std::string want;
  };
  // The steps run while this array is built, each on its own host, so no row depends on another.
  // For the tab to 90, (90 - 1) mod 80 + 1 is 10, hence nine spaces from column 1.
  const Row rows[] = {
      {"NextZone at 1", ShownFrom(1, [](Console& c) { c.NextZone(); }), std::string(14, ' ')},
      {"NextZone at 23", ShownFrom(23, [](Console& c) { c.NextZone(); }), std::string(6, ' ')},
      {"NextZone at 15", ShownFrom(15, [](Console& c) { c.NextZone(); }), std::string(14, ' ')},
      {"NextZone at 56", ShownFrom(56, [](Console& c) { c.NextZone(); }), " "},
      {"NextZone at 57", ShownFrom(57, [](Console& c) { c.NextZone(); }), "\n"},
      {"NextZone at 60", ShownFrom(60, [](Console& c) { c.NextZone(); }), "\n"},
      {"TabTo 10 at 10", ShownFrom(10, [](Console& c) { c.TabTo(10); }), ""},
      {"TabTo 10 at 12", ShownFrom(12, [](Console& c) { c.TabTo(10); }),
       "\n" + std::string(9, ' ')},
      {"TabTo 90 is column 10", ShownFrom(1, [](Console& c) { c.TabTo(90); }), std::string(9, ' ')},
      {"TabTo 300 is column 1", ShownFrom(5, [](Console& c) { c.TabTo(300); }), "\n"},
      {"30 characters at 60 start a new line",
       ShownFrom(60, [](Console& c) { c.Write(std::string(30, 'a')); }),
       "\n" + std::string(30, 'a')},
      {"21 characters at 60 still fit",
       ShownFrom(60, [](Console& c) { c.Write(std::string(21, 'a')); }),
       std::string(21, 'a') + "\n"},
      {"80 characters then a line end leave an empty line",
       ShownFrom(1,
                 [](Console& c) {
                   c.Write(std::string(80, 'a'));
                   // The 80th character has already wrapped to a new line, so this ends an empty
                   // one.
                   c.EndLine();
                 }),
       std::string(80, 'a') + "\n\n"},
      {"a text longer than a line wraps where it stands",
       ShownFrom(71, [](Console& c) { c.Write(std::string(85, 'a')); }),
       std::string(10, 'a') + "\n" + std::string(75, 'a')},
      {"numbers in print form",
       ShownFrom(1,
                 [](Console& c) {
                   c.WriteNumber(6);
                   // Each number is followed by a space and 6 has one in place of a sign, so " 6 "
                   // and "-1 " join up.
                   c.WriteNumber(-1);
                 }),
       " 6 -1 "},
  };
  for (const auto& row : rows) EXPECT_EQ(row.shown, row.want) << row.what;
}

TEST(Console, ShowsCodePage437AsUtf8) {
  EXPECT_EQ(Cp437ToUtf8("A\xdd\x81\xe1\xff"), "A\u258c\u00fc\u00df\u00a0");
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb"), "\u2554\u2550\u2557");
}

}  // namespace
}  // namespace arkivate
