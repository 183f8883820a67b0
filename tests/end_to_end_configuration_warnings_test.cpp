// The warnings on configuration lines, by the built binary: a line that
// warns changes nothing but stderr.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/end_to_end.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

// The warnings change nothing but stderr: a configuration with lines that
// warn runs exactly as one without them, normal, quiet or help, on a day
// that converts and on one that does not.
TEST(EndToEnd, ConfigurationWarningsChangeNothingButStderr) {
  // Lines that take no effect, each with its warning, between good ones.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"# A comment, free text and an empty line stay silent", ""},
      {"KIL=YES", "`KIL=YES` is not a setting and is skipped; did you mean `KILL=YES`?"},
      {"ALL", ""},
      {"KILL = YES",
       "`KILL = YES` has a blank before the =, so it is not a setting and is skipped; write "
       "`KILL=YES`"},
      {" LOG=X.LOG",
       "` LOG=X.LOG` begins with a blank, so it is not a setting and is skipped: settings begin "
       "in column 1"},
      {"Free text about the node", ""},
      {"DAY=03", "`DAY=03` is not a setting and is skipped; did you mean `DAYS=03`?"},
      {"EVER 7", "`EVER 7` is not a setting and is skipped; did you mean `EVERY 7`?"},
      {"", ""},
      {"EVERY=7",
       "`EVERY=7` has an = after EVERY, so it reads no number and the day list stays as it was; "
       "write `EVERY 7`"},
      {"EVERY 8",
       "`EVERY 8` has no day list for 8, so the day list stays as it was; EVERY takes 1 to 7 or "
       "10, and ALL means every day"},
      {"KILL= YES",
       "`KILL= YES` is skipped: the character right after KILL= must be Y, T, N or F, as in "
       "KILL=YES or KILL=NO"},
      {"DEL=SWITCH", ""},
  };
  // `warned` holds all the lines and `clean` only those with no warning, in the same order. The
  // settings that count are therefore the same in both, and any difference in a run comes from the
  // lines that warn.
  std::string warned;
  std::string clean;
  for (const auto& [line, warning] : lines) {
    warned += line + "\r\n";
    if (warning.empty()) clean += line + "\r\n";
  }
  for (const char* date : {"1997-03-08", "1997-03-09"}) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/Q"}, {"/H"}}) {
      SCOPED_TRACE(std::string(date) + (args.empty() ? "" : " " + args[0]));
      // Each run needs a directory of its own: an archive left by the first would make a second
      // run there report the day as previously converted.
      TempDir plain;
      TempDir warns;
      for (TempDir* dir : {&plain, &warns}) {
        dir->WriteFile("TSTHOST.LOG", kLog);
        dir->MakeDirectory("LOGS");
      }
      plain.WriteFile("ARKIVATE.CFG", clean);
      warns.WriteFile("ARKIVATE.CFG", warned);
      const RunResult expected = RunArkivate(plain.path(), date, args);
      const RunResult result = RunArkivate(warns.path(), date, args);
      // The paths in the reports name each run's own directory.
      const std::string out = InDirectory(expected.out, plain, warns);
      EXPECT_EQ(result.out, out);
      EXPECT_EQ(result.status, expected.status);
      // The plain configuration still holds the comment, the free text and the empty line, so this
      // checks that they stay silent.
      EXPECT_EQ(expected.err, "");
      std::string err;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].second.empty()) {
          err += ConfigWarning(warns, static_cast<int>(i + 1), lines[i].second);
        }
      }
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(warns.List("LOGS"), plain.List("LOGS"));
      // The run of the 8th names its archive for the 7th; help makes none. The listings were
      // compared just before, so if one directory lacks the file, the other does too.
      if (plain.Exists("LOGS/19970307.LOG")) {
        EXPECT_EQ(warns.ReadFile("LOGS/19970307.LOG"), plain.ReadFile("LOGS/19970307.LOG"));
      }
      // Three lines come close to KILL=YES. Had one of them been taken for it, the log would be
      // gone after a conversion.
      EXPECT_EQ(warns.ReadFile("TSTHOST.LOG"), kLog);
    }
  }
}

// Lines that warn and still take effect do exactly what they did before.
TEST(EndToEnd, ConfigurationWarningsOnLinesThatTakeEffect) {
  std::vector<Case> cases;
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "DAYS=1,3, quiet" : "DAYS=1,3");
    if (quiet) c.arguments = {"/Q"};
    // Days are read two characters at a time, at every third character: `1,3` gives `1,` and then
    // has nothing left, so only `1,` is warned about.
    c.config = "DAYS=1,3\r\n";
    c.out = Shows(quiet ? "" : kNotSelected);
    // The same warning is expected with /Q: quiet empties stdout, not stderr.
    c.err = [](const TempDir& dir) {
      return ConfigWarning(dir, 1,
                           "day `1,` of DAYS= can never match: days are two digits at every "
                           "third character, as in 01,03");
    };
    c.check = NoArchive;
    cases.push_back(c);
  }
  {
    Case c = Named("DAYS=3 on the 3rd");
    // The date is the 3rd, so a reading of `3` as 03 would archive here; "not selected" shows that
    // it is not read so.
    c.date = "1997-03-03";
    c.config = "# days\r\nDAYS=3\r\n";
    c.out = Shows(kNotSelected);
    c.err = [](const TempDir& dir) {
      return ConfigWarning(dir, 2,
                           "day `3` of DAYS= can never match: days are two digits, as in 03");
    };
    c.check = NoArchive;
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "DEL=S deletes nothing, quiet" : "DEL=S deletes nothing");
    if (quiet) c.arguments = {"/Q"};
    c.config = "ALL\r\nDEL=S\r\nKILL=YES\r\n";
    c.out = [quiet](const TempDir& dir) { return quiet ? std::string() : Success(dir); };
    c.err = [](const TempDir& dir) {
      return ConfigWarning(dir, 2,
                           "`DEL=S` can never delete a line: a delete string needs two or more "
                           "characters");
    };
    // All the records are archived, so the one-letter string dropped none, and the KILL=YES after
    // the warned line still deletes the log.
    c.check = [](const TempDir& dir) {
      ArchiveOfAllLines(dir);
      EXPECT_FALSE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  {
    Case c = Named("an LF-only configuration, help");
    c.arguments = {"/H"};
    c.config = "KILL=YES\nDEL=SWITCH\n";
    // With no CR in it, the file is read as a single line that starts with KILL=YES. The help
    // expected is therefore that of a configuration holding KILL=YES alone, without the delete
    // string.
    c.out = [](const TempDir& dir) {
      TempDir same;
      same.WriteFile("ARKIVATE.CFG", "KILL=YES\r\n");
      return InDirectory(RunArkivate(same.path(), "1997-03-08", {"/H"}).out, same, dir);
    };
    c.err = [](const TempDir& dir) { return ConfigWarning(dir, 1, kWholeFileLf); };
    cases.push_back(c);
  }
  for (const Case& c : cases) RunCase(c);
}

TEST(EndToEnd, TheDefaultConfigurationGivesNoWarning) {
  TempDir dir;
  dir.WriteFile("TSTHOST.LOG", kLog);
  dir.MakeDirectory("LOGS");
  // This run finds no configuration, writes the default one and stops without archiving. The runs
  // below then read the file it wrote.
  const RunResult first = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(first.out, kMissing);
  EXPECT_EQ(first.err, "");
  // Help comes first and the plain run last, as the latter makes the archive checked at the end.
  // The 8th is an archiving day under the default settings.
  for (std::vector<std::string> args : {std::vector<std::string>{"/H"}, {}}) {
    const RunResult next = RunArkivate(dir.path(), "1997-03-08", args);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.status, 0);
  }
  ArchiveOfAllLines(dir);
}

}  // namespace
}  // namespace arkivate::testing
