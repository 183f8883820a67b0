#include "config/default_config.h"

#include <gtest/gtest.h>

#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "support/test_platform.h"
#include "text/failure.h"
#include "text/text_parts.h"

#include <tuple>

namespace arkivate {
namespace {

// The file as an operator sees it, for the current directory text `dir`.
std::string Expected(const std::string& dir) {
  const IdentityTexts ids = PrepareIdentityTexts();
  const std::string currentDir = dir + "\\";
  const std::string lines[] = {
      "# " + ids.programName + ids.nameSeparator + ids.versionText,
      "#",
      "# ARKIVATE.CFG - Lines with # in column 1 are ignored",
      "#",
      "# Start Column, Length in Chars from the Input File",
      "#   DEFAULTS:",
      "#   XCALLS=01 11 CALLSIGN",
      "#   XSTART=34 06 DATE",
      "#   XDATES=23 11 START",
      "#   XCLEAR=56 06 END",
      "#   XOTHER=00 00",
      "#",
      "# Main Logbook Filename (Default = TSTHOST.LOG)",
      "LOG=TSTHOST.LOG",
      "#",
      "# Delete TSTHOST.LOG When Converted (Default KILL=NO)",
      "KILL=NO",
      "# Path to Save Converted Log to: Default = " + currentDir + "LOGS",
      "PATH=" + currentDir + "LOGS\\",
      "#",
      "#   ALL                    - Every Day ",
      "#   DAYS=01,09,17,25       - List of Days in the Month",
      "#   EVERY n (n=1 to 7 or 10) - Will Save LOG Every n Days",
      "# Default = EVERY 7",
      "EVERY 7",
      "#",
      "# Upto 5 Deletable Strings may be defined",
      "# Remove lines Containing  0  in any field",
      "# DEL=??:??",
      "# If Using BPQ - remove internal connects to switch.",
      "# DEL=SWITCH",
      "#",
      "# " + ids.titleLine,
      "# " + ids.bannerLine2,
      "# " + ids.webAddress,
      "# " + ids.bannerLine1,
      "#",
      "# END of ARKIVATE.CFG",
  };
  static_assert(std::size(lines) == 38);
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST(WriteDefaultConfig, TheThirtyEightLinesExactly) {
  for (const std::string dir : {"C:\\PACKET", "C:\\"}) {
    testing::TestHost host;
    Console console(*host.platform);
    const Settings settings = BuiltInSettings(dir);
    WriteDefaultConfig(*host.platform, console, settings, PrepareIdentityTexts());
    const std::string bytes = host.dir.ReadFile("ARKIVATE.CFG");
    EXPECT_EQ(bytes, Expected(dir)) << dir;
    EXPECT_EQ(host.out, "Config File Saved\n");
    // Lines 21 and 22 put their dash in column 28.
    EXPECT_NE(bytes.find("\r\n#   ALL" + std::string(20, ' ') + "- Every Day \r\n"),
              std::string::npos);
  }
  EXPECT_NE(Expected("C:\\").find("Default = C:\\\\LOGS\r\nPATH=C:\\\\LOGS\\\r\n"),
            std::string::npos);
}

TEST(WriteDefaultConfig, ReadBackGivesTheBuiltInSettings) {
  testing::TestHost host;
  Console console(*host.platform);
  const Settings builtIn = BuiltInSettings(host.dir.Dos());
  WriteDefaultConfig(*host.platform, console, builtIn, PrepareIdentityTexts());

  Settings read = BuiltInSettings(host.dir.Dos());
  read.saveDays = "changed";
  read.logName = "changed";
  ASSERT_EQ(ReadConfiguration(*host.platform, ConfigPath(read), read), ConfigOutcome::kRead);
  EXPECT_EQ(read.logName, "TSTHOST.LOG");
  EXPECT_FALSE(read.deleteSource);
  EXPECT_EQ(read.saveDays, "01,08,15,22,29");
  EXPECT_TRUE(read.deleteStrings.empty());
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    EXPECT_EQ(read.columns[k].start, builtIn.columns[k].start);
    EXPECT_EQ(read.columns[k].length, builtIn.columns[k].length);
    EXPECT_EQ(read.columns[k].label, builtIn.columns[k].label);
  }
  // PATH= takes one closing backslash off, and upper-cases.
  EXPECT_EQ(read.savePath, UpperCase(builtIn.savePath.substr(0, builtIn.savePath.size() - 1)));
}

TEST(WriteDefaultConfig, TheExampleColumnLinesReadAsDocumented) {
  Settings settings = BuiltInSettings("C:\\PACKET");
  for (auto line : {"XCALLS=01 11 CALLSIGN", "XSTART=34 06 DATE", "XDATES=23 11 START",
                    "XCLEAR=56 06 END", "XOTHER=00 00"}) {
    ApplyConfigLine(settings, line);
  }
  const auto& c = settings.columns;
  EXPECT_EQ(std::tuple(c[0].start, c[0].length, c[0].label), std::tuple(1.0f, 11.0f, "CALLSIGN"));
  EXPECT_EQ(std::tuple(c[1].start, c[1].length, c[1].label), std::tuple(34.0f, 6.0f, "DATE"));
  EXPECT_EQ(std::tuple(c[2].start, c[2].length, c[2].label), std::tuple(56.0f, 6.0f, "START"));
  EXPECT_EQ(std::tuple(c[3].start, c[3].length, c[3].label), std::tuple(23.0f, 11.0f, "START"));
  EXPECT_EQ(std::tuple(c[4].start, c[4].length, c[4].label), std::tuple(0.0f, 0.0f, ""));
}

TEST(WriteDefaultConfig, NeverWritesOverAnExistingFile) {
  testing::TestHost host;
  host.dir.WriteFile("arkivate.cfg", "mine");
  Console console(*host.platform);
  try {
    WriteDefaultConfig(*host.platform, console, BuiltInSettings(host.dir.Dos()),
                       PrepareIdentityTexts());
    ADD_FAILURE() << "written over an existing file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), kAccessDenied);
  }
  EXPECT_EQ(host.dir.ReadFile("arkivate.cfg"), "mine");
  EXPECT_EQ(host.out, "");
}

}  // namespace
}  // namespace arkivate
