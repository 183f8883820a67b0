// The built binary, run as an operator runs it: in a directory of its own,
// on a given date, with the console, the exit status and the files checked
// byte for byte for every way a run can end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/end_to_end.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

// Builds the table and runs nothing. RunCase calls the lambdas after this function has returned,
// so those that need a local (`quiet`, `name`, `log`, `archiving`) capture it by value; a
// reference would dangle. A case sets only what differs from what Named gives it.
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
        // The 19 is 12 characters for `# ARKIVATE v`, 5 for the version and 2 for the line end. It
        // fits a version as long as 0.0.9; one as long as 0.0.10 would need 20.
        EXPECT_EQ(cfg.substr(0, 19), "# ARKIVATE v" ARKIVATE_VERSION "\r\n");
        // The default save path is spelled out in full with the run's own directory. The line end
        // before PATH= makes sure the setting begins in column 1.
        EXPECT_NE(cfg.find("\r\nPATH=" + dir.Dos() + "\\LOGS\\\r\n#\r\n"), std::string::npos);
      };
      cases.push_back(c);
    }
  }
  {
    Case c = Named("help on an archiving day");
    c.arguments = {"/H"};
    // KILL=YES on an archiving day is the case where help could do harm if it went on to convert.
    // The lower-case `path=logs` is still read as a setting and is shown as LOGS.
    c.config = "KILL=YES\r\nDEL=SWITCH\r\npath=logs\r\n";
    // The source path is as long as the temporary directory's name makes it, so the gap before
    // "Save Path" cannot be written out as fixed spaces; Screen works it out.
    c.out = [](const TempDir& dir) {
      return UsageStart() +
             " the / is optional with all commands\n\n"
             " Current Settings are :Save Days = 01,08,15,22,29\n\n" +
             std::string(20, ' ') + "COL,LEN, LABEL\n" + std::string(9, ' ') +
             "COLUMN 1 :  1 , 11 ,CALLSIGN\n" + std::string(9, ' ') + "COLUMN 2 : 23 , 11 ,DATE\n" +
             std::string(9, ' ') + "COLUMN 3 : 34 ,  6 ,START\n" + std::string(9, ' ') +
             "COLUMN 4 : 56 ,  6 ,END\n\n" + "Logfile  : TSTHOST.LOG      DELETE Log: YES\n" +
             Screen()
                 .Write("Src Path : ")
                 .Write(dir.Dos() + "\\")
                 .NextZone()
                 .Write("Save Path : ")
                 .Line("LOGS")
                 .Shown() +
             "Delete : SWITCH\n\n" + std::string(14, ' ') + kTitle + "\n\n" + Banner();
    };
    c.check = NothingChanged;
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
  for (const char* date : {"1997-03-08", "1997-03-09"}) {
    // A first run stopped after naming the default file, before removing its
    // temporary name (no O_TMPFILE, no exclusive rename): any later run
    // removes the second name, whatever the day.
    Case c = Named("a default file's temporary name left by a stopped first run");
    c.date = date;
    c.config = "LOG=TSTHOST.LOG\r\n";
    c.setUp = [](const TempDir& dir) {
      // A hard link gives one file two names. Removing the temporary one must leave the
      // configuration whole under the other, which the check below reads back.
      ASSERT_EQ(::link(dir.Host("ARKIVATE.CFG").c_str(), dir.Host(".arkivate.tmp").c_str()), 0);
    };
    // The leftover name is the same on both dates; only the ending differs, with a conversion on
    // the 8th and none on the 9th.
    const bool archiving = std::string(date) == "1997-03-08";
    c.out = [archiving](const TempDir& dir) { return archiving ? Success(dir) : kNotSelected; };
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS TSTHOST.LOG");
      EXPECT_EQ(dir.ReadFile("ARKIVATE.CFG"), "LOG=TSTHOST.LOG\r\n");
    };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "previously converted, quiet" : "previously converted");
    // The bare lower-case letter must do what /Q does elsewhere in the table.
    if (quiet) c.arguments = {"q"};
    c.log = std::nullopt;  // the archive is found before the source is opened
    // An empty archive is enough: its being there decides, not what it holds. It must still be
    // empty afterwards, which shows that nothing was written over it.
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", ""); };
    c.out = Shows(quiet ? "" : kPrevious);
    c.check = [](const TempDir& dir) { EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), ""); };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "a source that is an archive, quiet" : "a source that is an archive");
    if (quiet) c.arguments = {"/Q"};
    // KILL=YES gives the check its point: the log begins with an archive's title line, so it is
    // taken as already converted, and it must be neither archived again nor deleted.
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
    // The journal's name, ".<LOG>.arkivate", is longer than the host takes:
    // there is no journal, and the day's ending is what it would have been.
    const std::string name = std::string(246, 'L') + ".LOG";
    // The log's name has 246 + 4 = 250 characters and fits the 255 bytes Linux file systems
    // commonly allow. The journal's adds a dot in front and the nine characters of `.arkivate`,
    // which makes 260.
    const std::string config = "LOG=" + name + "\r\n";
    Case notSelected = Named("a log name too long for a journal, not an archiving day");
    notSelected.date = "1997-03-09";
    notSelected.config = config;
    notSelected.out = Shows(kNotSelected);
    notSelected.check = NoArchive;
    cases.push_back(notSelected);
    Case previous = Named("a log name too long for a journal, previously converted");
    previous.config = config;
    previous.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", ""); };
    previous.out = Shows(kPrevious);
    cases.push_back(previous);
    Case converted = Named("a log name too long for a journal, converted, quiet");
    converted.arguments = {"/Q"};  // the success report would wrap the long name
    converted.config = config;
    // The usual log would be written as TSTHOST.LOG, so it is left out and setUp writes the text
    // under the configured name.
    converted.log = std::nullopt;
    converted.setUp = [name](const TempDir& dir) { dir.WriteFile(name, kLog); };
    converted.out = Shows("");
    converted.check = [name](const TempDir& dir) {
      ArchiveOfAllLines(dir);
      EXPECT_EQ(dir.ReadFile(name), kLog);
    };
    cases.push_back(converted);
    // With no journal the log could not be deleted safely: nothing is archived.
    Case kill = Named("a log name too long for a journal, KILL=YES");
    kill.config = config + "KILL=YES\r\n";
    kill.log = std::nullopt;
    kill.setUp = [name](const TempDir& dir) { dir.WriteFile(name, kLog); };
    kill.out = Shows(kSourceNotFound);
    kill.errContains = "File name too long";
    kill.status = 1;
    kill.check = [name](const TempDir& dir) {
      NoArchive(dir);
      EXPECT_EQ(dir.ReadFile(name), kLog);
      // The listing is sorted by name: the long name comes before LOGS because its second letter,
      // L, precedes O. It also shows that no temporary name or journal was left.
      EXPECT_EQ(dir.List(), "ARKIVATE.CFG " + name + " LOGS");
    };
    cases.push_back(kill);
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
    // The delete string drops one of the log's three records. That record ends up in no archive,
    // yet it does not hold back the deletion: dropping it was asked for, unlike the text after a
    // Ctrl-Z in the next case.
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
    // Text after the end-of-file mark was never archived: the log stays
    // whole, and stderr says why.
    const std::string log = kLog + "\x1a" + "after the mark\r\n";
    Case c = Named("text after the Ctrl-Z, KILL=YES");
    c.config = "KILL=YES\r\n";
    c.log = log;
    c.out = [](const TempDir& dir) { return Success(dir); };
    // Keeping the log is a warning and not a failure: stdout has the full success report, the
    // status stays 0, and the reason goes to stderr.
    c.err = [](const TempDir& dir) {
      return "arkivate: kept " + dir.Dos() + "\\TSTHOST.LOG (" + dir.path() +
             "/TSTHOST.LOG): it holds text after its end-of-file mark (Ctrl-Z), which the next "
             "archive starts with\n";
    };
    c.check = [log](const TempDir& dir) {
      ArchiveOfAllLines(dir);
      EXPECT_EQ(dir.ReadFile("TSTHOST.LOG"), log);
      // Its journal says where the next archive starts.
      EXPECT_EQ(dir.List(), ".TSTHOST.LOG.arkivate ARKIVATE.CFG LOGS TSTHOST.LOG");
    };
    cases.push_back(c);
  }
  {
    Case c = Named("converted on the 1st of March of a leap year");
    // The archive is named for the day before, so 1 March 2044 must give 29 February. The year
    // also lies past 2038, where a signed 32-bit time_t ends.
    c.date = "2044-03-01";
    c.config = "EVERY 1\r\n";
    c.out = [](const TempDir& dir) { return Success(dir, "20440229.LOG"); };
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(dir.List("LOGS"), ".arkivate.sha256 20440229.LOG");
    };
    cases.push_back(c);
  }
  {
    Case c = Named("converted with a configured save path and log name");
    c.config = "log=connects.txt\r\nPATH=archive\\\r\nALL\r\n";
    c.saveDirectory = false;
    // The names on disk differ in case from those in the configuration. The run must find
    // `Connects.txt` and use the existing `Archive` on a host that tells case apart, while its
    // report shows both in capitals.
    c.setUp = [](const TempDir& dir) {
      dir.MakeDirectory("Archive");
      dir.WriteFile("Connects.txt", kLog);
    };
    c.out = [](const TempDir& dir) {
      return Converted(dir.Dos() + "\\CONNECTS.TXT", "ARCHIVE\\19970307.LOG");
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
    c.err = [](const TempDir& dir) {
      return "arkivate: the save directory " + dir.Dos() + "\\LOGS (" + dir.path() +
             "/LOGS) does not exist; make it, or name another in PATH=\n";
    };
    c.status = 1;
    // The run does not make the missing directory itself, and the listing shows that it leaves no
    // journal or temporary file behind either.
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(dir.List(), "ARKIVATE.CFG TSTHOST.LOG");
      LogUntouched(dir);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("an empty source, KILL=YES");
    c.config = "KILL=YES\r\n";
    // An empty string makes a log of no bytes, where std::nullopt makes none. With KILL=YES, the
    // empty log must survive, since nothing of it was archived.
    c.log = "";
    c.out = Shows(kSourceNotFound);
    c.errContains = "TSTHOST.LOG) is empty";
    c.status = 1;
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      EXPECT_TRUE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a column that starts at 0, KILL=YES");
    // Columns count from 1, so a start of 00 is refused. The run must fail before it touches the
    // log, although KILL=YES is set.
    c.config = "KILL=YES\r\nXCLEAR=00 06\r\n";
    c.out = Shows(kSourceNotFound);
    c.errContains = "start position 0 is below 1";
    c.status = 1;
    c.check = NothingChanged;
    cases.push_back(c);
  }
  {
    Case c = Named("a configuration line too long");
    // The line is one byte over the limit of 16366, and being a comment does not excuse it. The
    // file is 16367 + 7 bytes: `ALL` with its line end is 5, and the long line's own end is 2.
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
    // Kept, since this program may not change it: the archive stays, and the
    // failure comes after the report.
    Case c = Named("a read-only log, KILL=YES");
    c.config = "KILL=YES\r\n";
    // On a POSIX host, deleting a file takes write permission on its directory, not on the file.
    // The host would therefore allow the deletion, and keeping the log is the program's own doing.
    c.setUp = [](const TempDir& dir) { ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444); };
    c.out = [](const TempDir& dir) { return Success(dir) + kSourceNotFound; };
    c.errContains =
        "TSTHOST.LOG): it is read-only; it is kept, and the next archive starts where "
        "this one ended";
    c.status = 1;
    c.check = [](const TempDir& dir) {
      ArchiveOfAllLines(dir);
      LogUntouched(dir);
    };
    cases.push_back(c);
  }
  {
    Case c = Named("the default file cannot be created");
    c.config = std::nullopt;
    // A directory holds the name, so no file can be created there. This works for root too, whom
    // permission bits would not stop.
    c.setUp = [](const TempDir& dir) { dir.MakeDirectory("ARKIVATE.CFG"); };
    c.out =
        Shows(Block(" ** ARKIVATE.CFG - Using Defaults Settings **") + "\nError 75 at pgm-ctr: 55");
    c.errContains = "cannot create ARKIVATE.CFG";
    // Trouble with the configuration file itself ends with 2, as with the line that is too long; a
    // log or save directory that cannot be used ends with 1.
    c.status = 2;
    cases.push_back(c);
  }
  return cases;
}

TEST(EndToEnd, EveryEnding) {
  for (const Case& c : Endings()) RunCase(c);
}

}  // namespace
}  // namespace arkivate::testing
