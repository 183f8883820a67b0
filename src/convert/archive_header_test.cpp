/*
 * Checks the header in two steps: the computed positions and separator alone, then the bytes that
 * reach an archive held in memory. Both start from the built-in columns and change single fields,
 * so each expected number follows from the built-in 37.
 */
#include "convert/archive_header.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "support/memory_platform.h"

namespace arkivate {
namespace {

using Columns = std::array<ColumnSpec, kColumnCount>;

Columns BuiltInColumns() { return BuiltInSettings("C:\\TERM").columns; }

TEST(ComputeHeaderLayout, LabelColumnsAndSeparator) {
  const HeaderLayout builtIn = ComputeHeaderLayout(BuiltInColumns());
  EXPECT_EQ(builtIn.labelColumns, (std::array<float, 5>{3, 14, 25, 33, 39}));
  EXPECT_EQ(SeparatorLine(builtIn), std::string(37, '='));

  Columns wide = BuiltInColumns();
  wide[4] = {40, 5, "MODE"};
  EXPECT_EQ(SeparatorLine(ComputeHeaderLayout(wide)), std::string(42, '='));
  Columns inactiveNegative = BuiltInColumns();
  // A start of 0 does not take the column out of the sum: 37 - 9 = 28.
  inactiveNegative[4] = {0, -9, ""};
  EXPECT_EQ(SeparatorLine(ComputeHeaderLayout(inactiveNegative)), std::string(28, '='));
  Columns negative = BuiltInColumns();
  negative[0].length = -9;
  negative[1].length = -9;
  negative[2].length = -9;
  // The sum is now 3 - 36 = -33, which must give an empty line and no failure.
  negative[3].length = -9;
  EXPECT_EQ(SeparatorLine(ComputeHeaderLayout(negative)), "");
}

// The header as an archive gets it.
std::string Header(const Settings& settings, const IdentityTexts& ids) {
  testing::MemoryFiles platform;
  {
    // The inner scope closes and destroys the writer before the stored bytes are read.
    TextFileWriter archive(platform.CreateArchive("A"), "A");
    WriteArchiveHeader(archive, settings, ComputeHeaderLayout(settings.columns), ids);
    archive.Close();
  }
  return platform.files["A"];
}

TEST(WriteArchiveHeader, LabelsGoOverTheirColumnsAndALongOneGetsALineOfItsOwn) {
  Settings settings = BuiltInSettings("C:\\TERM");
  const IdentityTexts ids = PrepareIdentityTexts();
  const std::string title = "-" + ids.nameSeparator + ids.titleLine + "\r\n";
  EXPECT_EQ(Header(settings, ids),
            title + "  CALLSIGN   DATE       START   END   \r\n" + std::string(37, '=') + "\r\n");
  // These 29 characters fill columns 3 to 31, past column 14 where DATE belongs, so DATE moves to
  // column 14 of a new line and the later labels follow it there.
  settings.columns[0].label = "A LABEL LONGER THAN ITS FIELD";
  EXPECT_EQ(Header(settings, ids),
            title +
                "  A LABEL LONGER THAN ITS FIELD\r\n             DATE       START   END   \r\n" +
                std::string(37, '=') + "\r\n");
}

}  // namespace
}  // namespace arkivate
