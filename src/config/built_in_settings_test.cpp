/*
 * Holds the built-in settings to their table, and the documents to the same table. The expected
 * strings are made from the table, then looked for in the README row and the manual page entry of
 * the same setting, so a value changed in the table alone fails here. Both documents are read from
 * the source tree when the test runs.
 */
#include "config/built_in_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config_reader.h"
#include "schedule/day_selection.h"

namespace arkivate {
namespace {

TEST(BuiltInSettings, AreTheTable) {
  const Settings root = BuiltInSettings("C:\\");
  // One backslash comes from the root text and one is added, so the result ends in two.
  EXPECT_EQ(root.currentDir, "C:\\\\");
  EXPECT_EQ(root.savePath, "C:\\\\LOGS\\");
  const Settings term = BuiltInSettings("C:\\TERM");
  EXPECT_EQ(term.savePath, "C:\\TERM\\LOGS\\");
  EXPECT_EQ(BuiltInSettings("C:\\Term").savePathAsWritten, "C:\\Term\\LOGS\\");
  EXPECT_EQ(term.logName, "TSTHOST.LOG");
  EXPECT_FALSE(term.deleteSource);
  EXPECT_FALSE(term.quiet);
  // Each seventh day counted from the 1st: 1, 8, 15, 22, 29.
  EXPECT_EQ(term.saveDays, "01,08,15,22,29");
  EXPECT_TRUE(term.deleteStrings.empty());
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    EXPECT_EQ(term.columns[k].start, kBuiltInColumns[k].start) << k;
    EXPECT_EQ(term.columns[k].length, kBuiltInColumns[k].length) << k;
    EXPECT_EQ(term.columns[k].label, kBuiltInColumns[k].label) << k;
    EXPECT_EQ(term.defaultColumnLabels[k], kBuiltInColumns[k].label) << k;
  }
  EXPECT_EQ(ColumnLineValue(kBuiltInColumns[0]), "01 11 CALLSIGN");
  EXPECT_EQ(ColumnLineValue(kBuiltInColumns[4]), "00 00");
}

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string Slurp(const std::string& relative) {
  std::ifstream file(std::string(ARKIVATE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text from the first line that begins with `start` to the line before
// the first later line that begins with one of `ends`.
std::string Section(const std::string& text, const std::string& start,
                    std::initializer_list<std::string_view> ends) {
  std::istringstream lines(text);
  std::string line, section;
  bool in = false;
  while (std::getline(lines, line)) {
    if (in) {
      for (const auto end : ends) {
        // rfind with position 0 can match only at the start of the line. An empty end matches
        // whatever line comes next.
        if (line.rfind(end, 0) == 0) return section;
      }
      section += line + "\n";
    } else if (line.rfind(start, 0) == 0) {
      in = true;
      section = line + "\n";
    }
  }
  // Reached when no end line follows the section, or, with an empty section, when no line begins
  // with start.
  return section;
}

// What the documents say of each built-in value, made from the table, so
// that the README and the manual page cannot drift from the program.
struct Documented {
  std::string readmeRow;  // the README's configuration table row
  std::string manEntry;   // the manual page's entry
  std::vector<std::string> values;
};

std::vector<Documented> BuiltInValuesAsDocumented() {
  // EVERY must be documented both as the setting and as the day list it stands for.
  const std::string every = "EVERY " + std::to_string(kBuiltInEvery);
  std::vector<Documented> all = {
      {"| `LOG=", ".BI LOG=", {std::string(kBuiltInLogName)}},
      {"| `PATH=", ".BI PATH=", {std::string(kBuiltInSaveDirectory)}},
      {"| `EVERY", ".BI \"EVERY \"", {every, *EveryPreset(kBuiltInEvery)}},
      {"| `KILL=", ".BR KILL=YES", {kBuiltInDeleteSource ? "YES" : "NO"}},
  };
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    const std::string key(kColumnKeys[k]);
    // The manual page marks the first column key with .BI and the others with .B, so the prefix
    // has to differ.
    all.push_back(
        {"| `" + key, (k == 0 ? ".BI " : ".B ") + key, {ColumnLineValue(kBuiltInColumns[k])}});
  }
  return all;
}

TEST(BuiltInSettings, TheReadmeAndTheManualPageGiveTheSameValues) {
  const std::string readme = Slurp("README.md");
  const std::string manual = Slurp("docs/arkivate.1.in");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  for (const Documented& d : BuiltInValuesAsDocumented()) {
    // The empty end stops at the very next line, so the section is just the one table row.
    const std::string row = Section(readme, d.readmeRow, {"|", ""});
    const std::string entry = Section(manual, d.manEntry, {".TP", ".SS", ".SH"});
    ASSERT_FALSE(row.empty()) << "README has no row " << d.readmeRow;
    ASSERT_FALSE(entry.empty()) << "the manual page has no entry " << d.manEntry;
    // The README's second cell; the manual's text after "Built in:".
    const auto cell = row.find(" | ");
    // The second search starts 3 characters on, past the separator just found. In "| `X` | `00 00`
    // | text |" cell is 5, the next separator is at 15, and " | `00 00`" is taken.
    const std::string builtIn = row.substr(cell, row.find(" | ", cell + 3) - cell);
    const auto said = entry.find("Built in:");
    ASSERT_NE(said, std::string::npos) << d.manEntry;
    for (const std::string& value : d.values) {
      // The backticks require the value to stand whole in the cell, not as part of a longer one.
      EXPECT_NE(builtIn.find("`" + value + "`"), std::string::npos)
          << "README row " << d.readmeRow << " does not give " << value << ": " << row;
      // Searching from said on keeps a value mentioned earlier in the entry from counting.
      EXPECT_NE(entry.find(value, said), std::string::npos)
          << "manual entry " << d.manEntry << " does not give " << value << ": " << entry;
    }
  }
}

}  // namespace
}  // namespace arkivate
