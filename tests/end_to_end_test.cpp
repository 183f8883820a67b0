// The built binary, run as an operator runs it: in a directory of its own,
// on a given date, with the console, the exit status and the files checked
// byte for byte for every way a run can end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

const std::string kTitle = "ARKIVATE v" ARKIVATE_VERSION " - packet-radio log archiver";

std::string Banner() {
  return "\n" + std::string(14, ' ') + "Daily archives of your terminal log\n" +
         std::string(14, ' ') +
         "Free software for radio amateurs\n"
         "Visit https://example.org/arkivate  - For the Latest updates\n\n";
}

std::string Block(const std::string& message) {
  return "\n" + std::string(14, ' ') + kTitle + "\n\n" + message + "\n" + Banner();
}

const std::string kMissing =
    Block(" ** ARKIVATE.CFG - Using Defaults Settings **") + "Config File Saved\n";
const std::string kNotSelected = Block(" ** Process Aborted - Today Not in Selection List **");
const std::string kPrevious = Block(" ** Process Cancelled - File Previously Converted **");
const std::string kSourceNotFound = Block(" ** Error - Source LOG File Not Found! **\n");

std::string Success(const TempDir& dir, const std::string& archive = "19970307.LOG") {
  return "\nARKIVATE v" ARKIVATE_VERSION " has converted\n\nSource File  : " + dir.Dos() +
         "\\TSTHOST.LOG\nTo Dest File : " + dir.Dos() + "\\LOGS\\\\" + archive + "\n";
}

// What the console's NextZone shows from `column`.
std::string ToNextZone(int column) {
  if (column >= 57) return "\n";
  return std::string(static_cast<std::size_t>(((column - 1) / 14 + 1) * 14 + 1 - column), ' ');
}

std::string UsageStart() {
  return "\n USAGE: ARKIVATE <[/]Q>\u258c<[/]H> or <[/]?> Q=QUIET H or ?=HELP\n";
}

const std::string kLog =
    "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n"
    "SWITCH     via DB0XYZ 07/03/1997 11:00:00 to DB0AAA-1  11:01:12\r\n"
    "G4XYZ      via GB7ABC 07/03/1997 21:30:55 to GB7ABC    22:05:41\r\n";

std::string Archive(const std::string& body) {
  return "- " + kTitle + "\r\n  CALLSIGN   DATE       START   END   \r\n" + std::string(37, '=') +
         "\r\n" + body;
}

const std::string kAllLines =
    "DL1ABC-5   07/03/1997 10:15:> 10:47:\r\n"
    "SWITCH     07/03/1997 11:00:> 11:01:\r\n"
    "G4XYZ      07/03/1997 21:30:> 22:05:\r\n";

struct Case {
  const char* name;
  const char* date = "1997-03-08";  // an archiving day of the built-in schedule
  std::vector<std::string> arguments;
  std::optional<std::string> config = "";  // nothing: no configuration file
  std::optional<std::string> log = kLog;
  bool saveDirectory = true;
  std::function<void(const TempDir&)> setUp = [](const TempDir&) {};
  // What the run must show; given the directory for the paths it prints.
  std::function<std::string(const TempDir&)> out;
  std::string errContains;  // empty: nothing on stderr
  int status = 0;
  std::function<void(const TempDir&)> check = [](const TempDir&) {};
};

Case Named(const char* name) {
  Case c;
  c.name = name;
  return c;
}

auto Shows(const std::string& text) {
  return [text](const TempDir&) { return text; };
}

void NoArchive(const TempDir& dir) {
  if (dir.Exists("LOGS")) {
    EXPECT_EQ(dir.List("LOGS"), "");
  }
}

void LogUntouched(const TempDir& dir) { EXPECT_EQ(dir.ReadFile("TSTHOST.LOG"), kLog); }

void ArchiveOfAllLines(const TempDir& dir) {
  EXPECT_EQ(dir.List("LOGS"), "19970307.LOG");
  EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));
}

std::vector<Case> Endings() {
  std::vector<Case> cases;
  // The default file is written whatever the day and the command line.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/Q"}, {"/H"}}) {
    for (const char* date : {"1997-03-08", "1997-03-09"}) {
      Case c = Named("no configuration file");
      c.date = date;
      c.arguments = args;
      c.config = std::nullopt;
      c.out = Shows(kMissing);
      c.check = [](const TempDir& dir) {
        NoArchive(dir);
        LogUntouched(dir);
        const std::string cfg = dir.ReadFile("ARKIVATE.CFG");
        EXPECT_EQ(cfg.substr(0, 19), "# ARKIVATE v" ARKIVATE_VERSION "\r\n");
        EXPECT_NE(cfg.find("\r\nPATH=" + dir.Dos() + "\\LOGS\\\r\n#\r\n"), std::string::npos);
      };
      cases.push_back(c);
    }
  }
  {
    Case c = Named("help on an archiving day");
    c.arguments = {"/H"};
    c.config = "KILL=YES\r\nDEL=SWITCH\r\npath=logs\r\n";
    c.out = [](const TempDir& dir) {
      return UsageStart() +
             " the / is optional with all commands\n\n"
             " Current Settings are :Save Days = 01,08,15,22,29\n\n" +
             std::string(20, ' ') + "COL,LEN, LABEL\n" + std::string(9, ' ') +
             "COLUMN 1 :  1 , 11 ,CALLSIGN\n" + std::string(9, ' ') + "COLUMN 2 : 23 , 11 ,DATE\n" +
             std::string(9, ' ') + "COLUMN 3 : 34 ,  6 ,START\n" + std::string(9, ' ') +
             "COLUMN 4 : 56 ,  6 ,END\n\n" + "Logfile  : TSTHOST.LOG      DELETE Log: YES\n" +
             "Src Path : " + dir.Dos() + "\\" +
             ToNextZone(1 + 11 + static_cast<int>(dir.Dos().size()) + 1) +
             "Save Path : LOGS\nDelete : SWITCH\n\n" + std::string(14, ' ') + kTitle + "\n\n" +
             Banner();
    };
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      LogUntouched(dir);
    };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "not an archiving day, quiet" : "not an archiving day");
    c.date = "1997-03-09";
    if (quiet) c.arguments = {"/Q"};
    c.log = std::nullopt;  // never looked at
    c.out = Shows(quiet ? "" : kNotSelected);
    c.check = NoArchive;
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "previously converted, quiet" : "previously converted");
    if (quiet) c.arguments = {"q"};
    c.log = std::nullopt;  // the archive is found before the source is opened
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", ""); };
    c.out = Shows(quiet ? "" : kPrevious);
    c.check = [](const TempDir& dir) { EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), ""); };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "a source that is an archive, quiet" : "a source that is an archive");
    if (quiet) c.arguments = {"/Q"};
    c.config = "KILL=YES\r\n";
    c.log = "- ARKIVATE v0.0.9 - an archive\r\n" + kLog;
    c.out = Shows(quiet ? "" : kPrevious);
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      EXPECT_EQ(dir.ReadFile("TSTHOST.LOG"), "- ARKIVATE v0.0.9 - an archive\r\n" + kLog);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("converted");
    c.out = [](const TempDir& dir) { return Success(dir); };
    c.check = [](const TempDir& dir) {
      ArchiveOfAllLines(dir);
      LogUntouched(dir);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("converted, quiet, deleting the source");
    c.arguments = {"/Q"};
    c.config = "KILL=YES\r\nDEL=SWITCH\r\n";
    c.out = Shows("");
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(
          dir.ReadFile("LOGS/19970307.LOG"),
          Archive(
              "DL1ABC-5   07/03/1997 10:15:> 10:47:\r\nG4XYZ      07/03/1997 21:30:> 22:05:\r\n"));
      EXPECT_FALSE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  {
    Case c = Named("converted on the 1st of March of a leap year");
    c.date = "2044-03-01";
    c.config = "EVERY 1\r\n";
    c.out = [](const TempDir& dir) { return Success(dir, "20440229.LOG"); };
    c.check = [](const TempDir& dir) { EXPECT_EQ(dir.List("LOGS"), "20440229.LOG"); };
    cases.push_back(c);
  }
  {
    Case c = Named("converted with a configured save path and log name");
    c.config = "log=connects.txt\r\nPATH=archive\\\r\nALL\r\n";
    c.saveDirectory = false;
    c.setUp = [](const TempDir& dir) {
      dir.MakeDirectory("Archive");
      dir.WriteFile("Connects.txt", kLog);
    };
    c.out = [](const TempDir& dir) {
      return "\nARKIVATE v" ARKIVATE_VERSION " has converted\n\nSource File  : " + dir.Dos() +
             "\\CONNECTS.TXT\nTo Dest File : ARCHIVE\\19970307.LOG\n";
    };
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(dir.ReadFile("Archive/19970307.LOG"), Archive(kAllLines));
    };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "source missing, quiet" : "source missing");
    if (quiet) c.arguments = {"/Q"};
    c.log = std::nullopt;
    c.out = Shows(kSourceNotFound);
    c.errContains = "/TSTHOST.LOG): No such file or directory";  // beside its DOS path
    c.status = 1;
    c.check = NoArchive;
    cases.push_back(c);
  }
  {
    Case c = Named("save directory missing");
    c.saveDirectory = false;
    c.out = Shows(kSourceNotFound);
    c.errContains = "\\LOGS\\\\19970307.LOG";
    c.status = 1;
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(dir.List(), "ARKIVATE.CFG TSTHOST.LOG");
      LogUntouched(dir);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("an empty source, KILL=YES");
    c.config = "KILL=YES\r\n";
    c.log = "";
    c.out = Shows(kSourceNotFound);
    c.errContains = "read past the end of";
    c.status = 1;
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      EXPECT_TRUE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a column that starts at 0, KILL=YES");
    c.config = "KILL=YES\r\nXCLEAR=00 06\r\n";
    c.out = Shows(kSourceNotFound);
    c.errContains = "start position 0 is below 1";
    c.status = 1;
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      LogUntouched(dir);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a configuration line too long");
    c.config = "ALL\r\n" + std::string(16367, '#') + "\r\n";
    c.out = Shows("\nError 15 at pgm-ctr: 31");
    c.errContains = "ARKIVATE.CFG is longer than 16366 bytes";
    c.status = 2;
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      EXPECT_EQ(dir.ReadFile("ARKIVATE.CFG").size(), 16367u + 7);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("the default file cannot be created");
    c.config = std::nullopt;
    c.setUp = [](const TempDir& dir) { dir.MakeDirectory("ARKIVATE.CFG"); };
    c.out =
        Shows(Block(" ** ARKIVATE.CFG - Using Defaults Settings **") + "\nError 75 at pgm-ctr: 55");
    c.errContains = "cannot create ARKIVATE.CFG";
    c.status = 2;
    cases.push_back(c);
  }
  return cases;
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  if (c.config) dir.WriteFile("ARKIVATE.CFG", *c.config);
  if (c.log) dir.WriteFile("TSTHOST.LOG", *c.log);
  if (c.saveDirectory) dir.MakeDirectory("LOGS");
  c.setUp(dir);
  const RunResult result = RunArkivate(dir.path(), c.date, c.arguments);
  EXPECT_EQ(result.out, c.out(dir));
  if (c.errContains.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.errContains), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("arkivate: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(result.status, c.status);
  c.check(dir);
}

TEST(EndToEnd, EveryEnding) {
  for (const Case& c : Endings()) RunCase(c);
}

TEST(EndToEnd, CommandLine) {
  struct Row {
    std::vector<std::string> arguments;
    const char* kind;  // "normal", "quiet" or "help"
  };
  const Row rows[] = {
      {{}, "normal"},         {{"/Q"}, "quiet"},
      {{"Q"}, "quiet"},       {{"q"}, "quiet"},
      {{"-Q"}, "quiet"},      {{"XQ"}, "quiet"},
      {{"/H"}, "help"},       {{"h"}, "help"},
      {{"/?"}, "help"},       {{"?"}, "help"},
      {{"/Q", "/H"}, "help"}, {{"/H", "/Q"}, "quiet"},
      {{"/QUIET"}, "normal"}, {{"/HELP"}, "normal"},
      {{"/Q "}, "normal"},    {{"some", "words"}, "normal"},
  };
  for (const auto& row : rows) {
    std::string shown;
    for (const auto& a : row.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    // Not an archiving day: a normal run says so, a quiet one says nothing,
    // and help shows the usage report all the same.
    TempDir dir;
    dir.WriteFile("ARKIVATE.CFG", "");
    const RunResult result = RunArkivate(dir.path(), "1997-03-09", row.arguments);
    const std::string kind = row.kind;
    const std::string expected = kind == "normal"  ? kNotSelected
                                 : kind == "quiet" ? ""
                                                   : UsageStart();
    EXPECT_EQ(result.out.substr(0, kind == "help" ? expected.size() : std::string::npos), expected);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(EndToEnd, ASecondRunOnTheSameDayIsPreviouslyConverted) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "");
  dir.WriteFile("TSTHOST.LOG", kLog);
  dir.MakeDirectory("LOGS");
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").out, Success(dir));
  const RunResult second = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(second.out, kPrevious);
  ArchiveOfAllLines(dir);
}

TEST(EndToEnd, AFailedRunLeavesNothingAndARetryConverts) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "");
  dir.WriteFile("TSTHOST.LOG", kLog + std::string(16367, 'x') + "\r\n");
  dir.MakeDirectory("LOGS");
  const RunResult failed = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(failed.out, kSourceNotFound);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(dir.List("LOGS"), "");

  dir.WriteFile("TSTHOST.LOG", kLog);
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").out, Success(dir));
  ArchiveOfAllLines(dir);
}

}  // namespace
}  // namespace arkivate::testing
