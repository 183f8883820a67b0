// The built binary, run as an operator runs it: in a directory of its own,
// on a given date, with the console, the exit status and the files checked
// byte for byte for every way a run can end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

// The version macro is joined to the two literals at compile time, so it has to expand to a string
// literal. This string must also stay above the constants built with Block(): objects at namespace
// scope in one source file are initialised in the order they are written, and Block() reads kTitle
// while kMissing is being built.
const std::string kTitle = "ARKIVATE v" ARKIVATE_VERSION " - packet-radio log archiver";

// The text starts with a line end and finishes with two. A caller that closes its own line before
// it therefore gets one empty line above the banner and one below it.
std::string Banner() {
  return "\n" + std::string(14, ' ') + "Daily archives of your terminal log\n" +
         std::string(14, ' ') +
         "Free software for radio amateurs\n"
         "Visit https://example.org/arkivate  - For the Latest updates\n\n";
}

// The message gets its own line end, and the one Banner() starts with then makes the empty line
// under it. Results that end in this layout differ only in the message, so a change to the frame
// is made here once.
std::string Block(const std::string& message) {
  return "\n" + std::string(14, ' ') + kTitle + "\n\n" + message + "\n" + Banner();
}

// "Config File Saved" follows the banner only when the file was really written. The case in which
// the default file cannot be created builds the same block without this last line and puts an
// error line in its place.
const std::string kMissing =
    Block(" ** ARKIVATE.CFG - Using Defaults Settings **") + "Config File Saved\n";
const std::string kNotSelected = Block(" ** Process Aborted - Today Not in Selection List **");
const std::string kPrevious = Block(" ** Process Cancelled - File Previously Converted **");
// The line end inside the message is deliberate: this report shows two empty lines between message
// and banner, where the others show one.
const std::string kSourceNotFound = Block(" ** Error - Source LOG File Not Found! **\n");

// The 80-column screen the reports are laid out on, so that a line that
// holds this run's directory is expected as it wraps, however long the
// temporary directory's path is: a text that does not fit in the rest of
// the line (and fits in a line) starts a new one, and output continues on
// the next line after column 80.
class Screen {
 public:
  // The unit of wrapping is one call: text passed in one piece is moved to a new line in one
  // piece. Joining two calls into one, or splitting one, can therefore change the expected output
  // even though the characters are the same.
  Screen& Write(std::string_view text) {
    // column_ is where the next character goes, so the last one lands on column_ + size - 1. After
    // a label of 15 characters column_ is 16: a path of 65 ends at column 80 and stays, one of 66
    // would end at 81 and starts a new line. A text of more than 80 fits on no line, so it starts
    // where it is and is broken by the loop.
    if (column_ + static_cast<int>(text.size()) - 1 > 80 && text.size() <= 80) EndLine();
    for (char c : text) {
      shown_.push_back(c);
      // The line end is written as soon as column 80 is filled, not when the next character
      // arrives, so column_ stays within 1 to 80. A text that exactly fills the line and is
      // followed by EndLine() therefore leaves an empty line behind it.
      if (column_ == 80) {
        shown_.push_back('\n');
        column_ = 1;
      } else {
        ++column_;
      }
    }
    return *this;
  }
  Screen& EndLine() {
    shown_.push_back('\n');
    column_ = 1;
    return *this;
  }
  Screen& Line(std::string_view text) { return Write(text).EndLine(); }
  // Print zones start at columns 1, 15, 29, 43 and 57; from 57 on, a line end.
  Screen& NextZone() {
    // Below column 57 the blanks run up to the next zone: at column 12 it is 14 - 11 % 14 = 3
    // blanks, which leads to column 15. Already at the start of a zone, such as column 15, it is a
    // full 14 blanks and leads to 29, so a call never stays where it is.
    if (column_ >= 57) return EndLine();
    return Write(std::string(static_cast<std::size_t>(14 - (column_ - 1) % 14), ' '));
  }
  const std::string& Shown() const { return shown_; }

 private:
  std::string shown_;
  int column_ = 1;
};

// Each label and each path is a Write() of its own, because a path too long for the rest of the
// line moves down whole while its label stays. Shown() refers into the temporary Screen, which
// lives until the end of the return statement; returning by value copies the text before that, so
// the return type must not become a reference.
std::string Converted(const std::string& source, const std::string& archive) {
  return Screen()
      .EndLine()
      .Write("ARKIVATE")
      .Write(" v")
      .Write(ARKIVATE_VERSION)
      .Line(" has converted")
      .EndLine()
      .Write("Source File  : ")
      .Line(source)
      .Write("To Dest File : ")
      .Line(archive)
      .Shown();
}

// The archive carries the date of the day before the run, which is why a run on 1997-03-08 gives
// 19970307.LOG. The path is expected with two backslashes after LOGS, as these runs show it with
// the built-in save path; a save path set with a backslash at its end shows one, so such cases
// call Converted() themselves.
std::string Success(const TempDir& dir, const std::string& archive = "19970307.LOG") {
  return Converted(dir.Dos() + "\\TSTHOST.LOG", dir.Dos() + "\\LOGS\\\\" + archive);
}

// Only the opening of the help report, which does not depend on settings or directory. CommandLine
// compares just this much to recognise help, while the help case in Endings() goes on from it to
// the full report.
std::string UsageStart() {
  return "\n USAGE: ARKIVATE <[/]Q>\u258c<[/]H> or <[/]?> Q=QUIET H or ?=HELP\n";
}

// The fields stand at fixed columns: call at 1, date at 23, start time at 34, end time at 56.
// Those are the positions the help report lists, so moving a character here breaks the expected
// archives. The SWITCH record is there for the cases with DEL=SWITCH, which must drop it and keep
// the other two.
const std::string kLog =
    "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n"
    "SWITCH     via DB0XYZ 07/03/1997 11:00:00 to DB0AAA-1  11:01:12\r\n"
    "G4XYZ      via GB7ABC 07/03/1997 21:30:55 to GB7ABC    22:05:41\r\n";

// The first line, "- " and the title, is also how a source that is itself an archive is
// recognised, as the case with an archive for a source shows. The body has to bring its own CR LF
// line ends.
std::string Archive(const std::string& body) {
  return "- " + kTitle + "\r\n  CALLSIGN   DATE       START   END   \r\n" + std::string(37, '=') +
         "\r\n" + body;
}

// The times are cut to six characters, so "10:15:02" becomes "10:15:" with its second colon and
// without the seconds. The call and date fields are 11 wide each, blanks included, and a ">"
// stands after the start time.
const std::string kAllLines =
    "DL1ABC-5   07/03/1997 10:15:> 10:47:\r\n"
    "SWITCH     07/03/1997 11:00:> 11:01:\r\n"
    "G4XYZ      07/03/1997 21:30:> 22:05:\r\n";

// The defaults describe an ordinary converting run, so a case sets only what differs from that.
// The exception is out, which has no default: RunCase() calls it unconditionally, and calling an
// empty std::function throws.
struct Case {
  const char* name;
  const char* date = "1997-03-08";  // an archiving day of the built-in schedule
  std::vector<std::string> arguments;
  std::optional<std::string> config = "";  // nothing: no configuration file
  // An empty string and no value are different cases here: "" makes a log of no bytes, while
  // std::nullopt makes no TSTHOST.LOG at all.
  std::optional<std::string> log = kLog;
  bool saveDirectory = true;
  // Called after the files and the LOGS directory are made, so it can link, chmod or add to them.
  // This and check default to functions that do nothing, so RunCase() needs no test for them; err
  // and errBefore default to empty, and RunCase() does test those.
  std::function<void(const TempDir&)> setUp = [](const TempDir&) {};
  // What the run must show; given the directory for the paths it prints.
  std::function<std::string(const TempDir&)> out;
  std::string errContains;  // empty: nothing on stderr
  // Lines (warnings) that come exactly so before the one line errContains
  // is looked for in.
  std::function<std::string(const TempDir&)> errBefore;
  // When set, stderr exactly, line ends and all (errContains is then unused).
  std::function<std::string(const TempDir&)> err;
  int status = 0;
  std::function<void(const TempDir&)> check = [](const TempDir&) {};
};

// The name is kept as a pointer and not copied, so it must outlive the case; string literals do.
Case Named(const char* name) {
  Case c;
  c.name = name;
  return c;
}

// The text is captured by value because the returned function is called later, from RunCase(),
// when the argument may be gone.
auto Shows(const std::string& text) {
  return [text](const TempDir&) { return text; };
}

// Passes without a check when there is no LOGS directory, so that it also suits runs that were not
// given one.
void NoArchive(const TempDir& dir) {
  if (dir.Exists("LOGS")) {
    EXPECT_EQ(dir.List("LOGS"), "");
  }
}

// Compares with kLog, so it fits only cases that leave their log at the default text and name.
void LogUntouched(const TempDir& dir) { EXPECT_EQ(dir.ReadFile("TSTHOST.LOG"), kLog); }

void NothingChanged(const TempDir& dir) {
  NoArchive(dir);
  LogUntouched(dir);
}

// The listing is compared as well as the content, so a second archive or a leftover in LOGS fails
// the check too.
void ArchiveOfAllLines(const TempDir& dir) {
  EXPECT_EQ(dir.List("LOGS"), "19970307.LOG");
  EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));
}

// Cases are built as values and run later by the test, so their functions capture by value or not
// at all; a reference to a local of this function would be dead by then.
std::vector<Case> Endings() {
  std::vector<Case> cases;
  // The default file is written whatever the day and the command line.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/Q"}, {"/H"}}) {
    // The 8th is in the built-in day list 01,08,15,22,29 and the 9th is not. With the three
    // command lines this gives six cases, which must all end the same way.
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
        // The 19 bytes are 12 for "# ARKIVATE v", 5 for the version and 2 for CR LF. A version
        // string of another length needs another count here.
        EXPECT_EQ(cfg.substr(0, 19), "# ARKIVATE v" ARKIVATE_VERSION "\r\n");
        // The line ends around the setting are part of the search, so PATH= must be a whole line
        // that names the run's own directory, followed by a line holding only "#".
        EXPECT_NE(cfg.find("\r\nPATH=" + dir.Dos() + "\\LOGS\\\r\n#\r\n"), std::string::npos);
      };
      cases.push_back(c);
    }
  }
  {
    Case c = Named("help on an archiving day");
    c.arguments = {"/H"};
    // KILL=YES on an archiving day makes the case strict: if help went on to a normal run, the log
    // would be converted and deleted. The path is written in small letters to show that the report
    // gives it in capitals.
    c.config = "KILL=YES\r\nDEL=SWITCH\r\npath=logs\r\n";
    // Only the line with the run's directory goes through Screen, since its length varies. With a
    // path of 40 characters after the 11 of the label, the column is 52; NextZone() adds 5 blanks,
    // and "Save Path : " starts at column 57.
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
    // There is no log in these cases, so the check cannot be NothingChanged(), which reads it.
    c.check = NoArchive;
    cases.push_back(c);
  }
  for (const char* date : {"1997-03-08", "1997-03-09"}) {
    // A first run stopped after naming the default file, before removing its
    // temporary name (no O_TMPFILE, no exclusive rename): any later run
    // removes the second name, whatever the day.
    Case c = Named("a default file's temporary name left by a stopped first run");
    c.date = date;
    // Not left empty, so that the check can see that the settings survive when the second name is
    // removed.
    c.config = "LOG=TSTHOST.LOG\r\n";
    c.setUp = [](const TempDir& dir) {
      // A hard link makes two names for one file, which is the state such a stop leaves. Removing
      // the temporary name must leave the content reachable as ARKIVATE.CFG.
      ASSERT_EQ(::link(dir.Host("ARKIVATE.CFG").c_str(), dir.Host(".arkivate.tmp").c_str()), 0);
    };
    const bool archiving = std::string(date) == "1997-03-08";
    c.out = [archiving](const TempDir& dir) { return archiving ? Success(dir) : kNotSelected; };
    c.check = [](const TempDir& dir) {
      // The listing includes names that begin with a dot, so this also proves that .arkivate.tmp
      // is gone.
      EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS TSTHOST.LOG");
      EXPECT_EQ(dir.ReadFile("ARKIVATE.CFG"), "LOG=TSTHOST.LOG\r\n");
    };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "previously converted, quiet" : "previously converted");
    if (quiet) c.arguments = {"q"};
    c.log = std::nullopt;  // the archive is found before the source is opened
    // An archive of no bytes is enough: the name alone marks the day as converted. That it is
    // still empty afterwards shows the run did not write into it.
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", ""); };
    c.out = Shows(quiet ? "" : kPrevious);
    c.check = [](const TempDir& dir) { EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), ""); };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "a source that is an archive, quiet" : "a source that is an archive");
    if (quiet) c.arguments = {"/Q"};
    // KILL=YES is what puts the file at risk: an archive taken for a log would be converted again
    // and then deleted.
    c.config = "KILL=YES\r\n";
    // The version differs from the one under test on purpose, so the source must be recognised by
    // its general form and not by an exact match with the current title.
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
    // The name has 246 + 4 = 250 bytes and fits in the 255 that common Linux file systems allow.
    // The journal adds a dot in front and the 9 bytes of ".arkivate" behind, which makes 260 and
    // does not fit.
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
    // The log lives under the long name here, so the default one is left out and setUp writes it
    // instead.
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
      // The full listing shows that the refusal comes without leaving a journal or a temporary
      // file behind.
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
    c.config = "KILL=YES\r\nDEL=SWITCH\r\n";
    c.out = Shows("");
    // The archive holds two records, as SWITCH is dropped, and yet the whole log goes: a record
    // dropped by a delete string does not count as one still to be archived.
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
    // The mark and the text after it are separate literals because a hex escape takes every hex
    // digit that follows: in one literal, "\x1a" would swallow the "af" of "after".
    c.log = log;
    c.out = [](const TempDir& dir) { return Success(dir); };
    c.err = [](const TempDir& dir) {
      return "arkivate: kept " + dir.Dos() +
             "\\TSTHOST.LOG: it holds text after its end-of-file mark (Ctrl-Z), which the next "
             "archive starts with\n";
    };
    // The log is compared with the full text, mark included, since a kept log must not be
    // shortened to the part already archived.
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
    // 2044 is a leap year, so the day before the 1st of March is the 29th of February. The archive
    // name shows that the date is taken back across the month by the calendar.
    c.date = "2044-03-01";
    c.config = "EVERY 1\r\n";
    c.out = [](const TempDir& dir) { return Success(dir, "20440229.LOG"); };
    c.check = [](const TempDir& dir) { EXPECT_EQ(dir.List("LOGS"), "20440229.LOG"); };
    cases.push_back(c);
  }
  {
    Case c = Named("converted with a configured save path and log name");
    // Setting names and values are in mixed letter case and differ from the names on disk, Archive
    // and Connects.txt, which must be found all the same. The default TSTHOST.LOG is there too, so
    // using it in place of the configured log would show in the report.
    c.config = "log=connects.txt\r\nPATH=archive\\\r\nALL\r\n";
    c.saveDirectory = false;
    c.setUp = [](const TempDir& dir) {
      dir.MakeDirectory("Archive");
      dir.WriteFile("Connects.txt", kLog);
    };
    // Both names are shown in capitals. The log gets the run's directory in front, while the
    // relative save path is shown as configured, with the one backslash it ends in.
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
    // Quiet does not silence a failure: the same report is expected on stdout with /Q and without
    // it, unlike the endings with status 0.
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
    c.check = [](const TempDir& dir) {
      // The run must not make the save directory by itself, and the listing would show it if it
      // did.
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
    c.errContains = "TSTHOST.LOG is empty";
    c.status = 1;
    c.check = [](const TempDir& dir) {
      NoArchive(dir);
      // With KILL=YES an empty log must still be there afterwards: nothing was archived, so there
      // is no ground to delete it.
      EXPECT_TRUE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a column that starts at 0, KILL=YES");
    // A column position counts from 1, so 00 is out of range. The error must come before anything
    // is written or deleted.
    c.config = "KILL=YES\r\nXCLEAR=00 06\r\n";
    c.out = Shows(kSourceNotFound);
    c.errContains = "start position 0 is below 1";
    c.status = 1;
    c.check = NothingChanged;
    cases.push_back(c);
  }
  {
    Case c = Named("a configuration line too long");
    // 16367 is one more than the longest line accepted. The line before it shows that the limit is
    // per line; its 5 bytes and the final CR LF are the 7 added to the size checked below.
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
    // Removing a file needs write permission on its directory, not on the file, so the host alone
    // would not stop the deletion. The log survives only because the program itself looks at the
    // mode.
    c.setUp = [](const TempDir& dir) { ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444); };
    // Two reports follow each other: the archive is finished and announced first, then the
    // deletion fails. The status is therefore 1 although a complete archive exists.
    c.out = [](const TempDir& dir) { return Success(dir) + kSourceNotFound; };
    c.errContains =
        "TSTHOST.LOG: it is read-only; it is kept, and the next archive starts where "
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
    // A directory under the name of the configuration file means it can neither be read nor be
    // created as a file, so the run gets past the notice and then fails with status 2.
    c.setUp = [](const TempDir& dir) { dir.MakeDirectory("ARKIVATE.CFG"); };
    c.out =
        Shows(Block(" ** ARKIVATE.CFG - Using Defaults Settings **") + "\nError 75 at pgm-ctr: 55");
    c.errContains = "cannot create ARKIVATE.CFG";
    c.status = 2;
    cases.push_back(c);
  }
  return cases;
}

// A report shown in directory `from`, as it reads in directory `to`: both
// paths are equally long, so they wrap alike, and the line ends a wrap put
// into the path stay where they are.
std::string InDirectory(std::string report, const TempDir& from, const TempDir& to) {
  const std::string was = from.Dos();
  const std::string now = to.Dos();
  // Equal lengths are a precondition: now is read at each position of was, and a path of another
  // length would also have wrapped elsewhere.
  EXPECT_EQ(was.size(), now.size());
  for (std::size_t at = 0; at < report.size(); ++at) {
    std::vector<std::size_t> places;
    for (std::size_t i = at; i < report.size() && places.size() < was.size(); ++i) {
      // A line end inside a match is skipped and not recorded in places, so it is kept as it is.
      // At the start position it is not skipped, so a match begins on the path's first character.
      if (report[i] == '\n' && i > at) continue;
      if (report[i] != was[places.size()]) break;
      places.push_back(i);
    }
    if (places.size() != was.size()) continue;
    for (std::size_t k = 0; k < places.size(); ++k) report[places[k]] = now[k];
    // Scanning continues after the replaced text, so the new path is not itself searched for the
    // old one.
    at = places.back();
  }
  return report;
}

// A log record as the terminal writes it, and the archive line it gives.
std::string Record(const std::string& call, const std::string& start, const std::string& end) {
  // The call is padded to 11 characters so that the later fields land on the same columns as in
  // kLog. It must not be longer: the count is unsigned and would wrap round to a huge number. No
  // line end is added, since the tests vary it.
  return call + std::string(11 - call.size(), ' ') + "via DB0XYZ 07/03/1997 " + start +
         " to DB0AAA-1  " + end;
}

// The archive side of Record(), to be called with the same call and times. Each time is cut to six
// characters, and unlike Record() this adds the CR LF, because an archive has that line end
// whatever the log used.
std::string ArchiveLine(const std::string& call, const std::string& start, const std::string& end) {
  return call + std::string(11 - call.size(), ' ') + "07/03/1997 " + start.substr(0, 6) + "> " +
         end.substr(0, 6) + "\r\n";
}

struct Connect {
  std::string call, start, end;
};

const std::vector<Connect> kSeven = {
    {"DL1ABC-5", "10:15:02", "10:47:30"}, {"G4XYZ", "11:00:00", "11:01:12"},
    {"F6ABC-1", "12:30:55", "12:35:41"},  {"PA3XYZ", "13:02:10", "13:20:00"},
    {"OK1ABC", "14:45:00", "15:00:09"},   {"SM5XYZ-9", "16:10:10", "16:11:11"},
    {"IK2ABC", "23:59:00", "23:59:59"},
};

// The records, each ended by the next of `ends` in turn.
std::string LogWithEnds(const std::vector<Connect>& records, const std::vector<std::string>& ends) {
  std::string log;
  for (std::size_t i = 0; i < records.size(); ++i) {
    log += Record(records[i].call, records[i].start, records[i].end) + ends[i % ends.size()];
  }
  return log;
}

std::string ArchiveOf(const std::vector<Connect>& records) {
  std::string body;
  for (const auto& r : records) body += ArchiveLine(r.call, r.start, r.end);
  return Archive(body);
}

// Line numbers count from 1 and include comments and empty lines.
std::string ConfigWarning(const TempDir& dir, int line, const std::string& what) {
  return "arkivate: " + dir.Dos() + "\\ARKIVATE.CFG line " + std::to_string(line) + ": " + what +
         "\n";
}

const std::string kWholeFileLf =
    "the file uses line feeds without carriage returns, so it is read as one line and only its "
    "first setting can take effect; save it with CR LF line ends";

// A lone LF ends a log line as CR and CR LF do; the archive is CR LF and
// nothing is lost when the log is deleted. Diagnostics show control bytes
// escaped, so each is one line.
std::vector<Case> LineEndsAndEscapes() {
  std::vector<Case> cases;
  struct Ends {
    const char* name;
    std::vector<std::string> ends;
  };
  const Ends logs[] = {
      {"an LF-only log, ALL and KILL=YES", {"\n"}},
      {"a CR-only log, ALL and KILL=YES", {"\r"}},
      {"a log of mixed line ends, ALL and KILL=YES", {"\r\n", "\n", "\r", "\r\n", "\n", "\r"}},
  };
  for (const auto& [name, ends] : logs) {
    for (bool quiet : {false, true}) {
      Case c = Named(name);
      if (quiet) c.arguments = {"/Q"};
      // ALL and KILL=YES together make lost records visible: the log is deleted, so whatever the
      // archive lacks is gone for good.
      c.config = "ALL\r\nKILL=YES\r\n";
      c.log = LogWithEnds(kSeven, ends);
      c.out = [quiet](const TempDir& dir) { return quiet ? std::string() : Success(dir); };
      c.check = [](const TempDir& dir) {
        EXPECT_EQ(dir.List("LOGS"), "19970307.LOG");
        EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), ArchiveOf(kSeven));
        EXPECT_FALSE(dir.Exists("TSTHOST.LOG"));
      };
      cases.push_back(c);
    }
  }
  {
    // Longer than the longest line: read by the DOS rule it failed as a
    // line too long on every archiving day.
    std::vector<Connect> many;
    // Each record is 63 characters and a line feed, and 400 times 64 is 25600 bytes. Read as a
    // single line, that is well above the limit of 16366.
    for (int i = 0; i < 400; ++i) many.push_back(kSeven[static_cast<std::size_t>(i) % 7]);
    Case c = Named("an LF-only log of 25 600 bytes, KILL=YES");
    c.config = "ALL\r\nKILL=YES\r\n";
    c.log = LogWithEnds(many, {"\n"});
    c.out = [](const TempDir& dir) { return Success(dir); };
    c.check = [many](const TempDir& dir) {
      EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), ArchiveOf(many));
      EXPECT_FALSE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  {
    Case c = Named("an LF-only log with a last record without a line end, KILL=NO");
    c.config = "ALL\r\n";
    c.log = LogWithEnds(kSeven, {"\n"});
    // Takes off the final line feed, so the last record ends with the file. It must be archived
    // like the others.
    c.log->pop_back();
    c.out = [](const TempDir& dir) { return Success(dir); };
    c.check = [](const TempDir& dir) {
      EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), ArchiveOf(kSeven));
      EXPECT_TRUE(dir.Exists("TSTHOST.LOG"));
    };
    cases.push_back(c);
  }
  for (bool quiet : {false, true}) {
    Case c = Named(quiet ? "a tab and a Ctrl-A in the log name, quiet"
                         : "a tab and a Ctrl-A in the log name");
    if (quiet) c.arguments = {"/Q"};
    // The configuration holds the raw control bytes, while the expected message below holds the
    // visible forms \t and \x01 written out with a backslash.
    c.config = "LOG=A\tB\x01.LOG\r\n";
    c.out = Shows(kSourceNotFound);
    c.errContains = "\\A\\tB\\x01.LOG";
    c.status = 1;
    c.check = NothingChanged;
    cases.push_back(c);
  }
  // Control bytes in a value, from a Ctrl-A or from a configuration with LF
  // line ends (read as one line, so one warning).
  const struct {
    // With line feeds only, the rest of the file becomes part of the first value: the log name is
    // then "x.log", a line feed, "KILL=YES" and another line feed. KILL is thus never set, and the
    // message shows the name in capitals with the escapes in small letters.
    const char* name;
    const char* config;
    bool lfOnly;
    const char* shown;
  } values[] = {
      {"an LF-only configuration carries its line feeds into the log name", "LOG=x.log\nKILL=YES\n",
       true, "\\X.LOG\\nKILL=YES\\n"},
      {"a Ctrl-A in the save path", "PATH=LOGS\x01\r\n", false, "save directory LOGS\\x01 ("},
      {"an LF-only configuration carries its line feeds into the save path", "PATH=LOGS\nALL\n",
       true, "save directory LOGS\\nALL\\n ("},
  };
  for (const auto& v : values) {
    Case c = Named(v.name);
    c.config = v.config;
    c.out = Shows(kSourceNotFound);
    // Left empty otherwise, in which case RunCase() expects the error line to come first.
    if (v.lfOnly)
      c.errBefore = [](const TempDir& dir) { return ConfigWarning(dir, 1, kWholeFileLf); };
    c.errContains = v.shown;
    c.status = 1;
    c.check = NothingChanged;
    cases.push_back(c);
  }
  return cases;
}

// The order matters: the files come first, then setUp, which changes them, then the run, and only
// afterwards the expected texts and check, which may look at what the run left. Each case has a
// directory of its own, so no case sees the files of another.
void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  if (c.config) dir.WriteFile("ARKIVATE.CFG", *c.config);
  if (c.log) dir.WriteFile("TSTHOST.LOG", *c.log);
  if (c.saveDirectory) dir.MakeDirectory("LOGS");
  c.setUp(dir);
  const RunResult result = RunArkivate(dir.path(), c.date, c.arguments);
  EXPECT_EQ(result.out, c.out(dir));
  // Three ways to expect stderr, in this order: the exact text when err is set, nothing at all
  // when errContains is empty, and otherwise the exact warnings of errBefore followed by one line
  // that contains errContains.
  if (c.err) {
    EXPECT_EQ(result.err, c.err(dir));
  } else if (c.errContains.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    const std::string before = c.errBefore ? c.errBefore(dir) : "";
    EXPECT_EQ(result.err.substr(0, before.size()), before);
    // substr() throws when its start is past the end, so the start is limited to the length. When
    // warnings are absent, the comparison above reports it and the checks go on with an empty
    // rest.
    const std::string last = result.err.substr(std::min(before.size(), result.err.size()));
    EXPECT_NE(last.find(c.errContains), std::string::npos) << result.err;
    // rfind() with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(last.rfind("arkivate: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << result.err;
  }
  // Every diagnostic is one line: it holds no control byte but its line end.
  EXPECT_EQ(std::find_if(result.err.begin(), result.err.end(),
                         [](char c) {
                           // char may be signed, and then a byte of 128 or more, as in a UTF-8
                           // name, is negative and would count as below 32. The cast keeps such
                           // bytes out of the test.
                           const auto b = static_cast<unsigned char>(c);
                           return (b < 32 && c != '\n') || b == 127;
                         }),
            result.err.end())
      << result.err;
  EXPECT_EQ(result.status, c.status);
  c.check(dir);
}

TEST(EndToEnd, EveryEnding) {
  for (const Case& c : Endings()) RunCase(c);
}

TEST(EndToEnd, LineEndsAndEscapedDiagnostics) {
  for (const Case& c : LineEndsAndEscapes()) RunCase(c);
}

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
  std::string warned;
  std::string clean;
  // The two configurations grow together: warned takes every line, clean only those with no
  // warning. The lines expected to have no effect are thus the only difference between the two
  // runs.
  for (const auto& [line, warning] : lines) {
    warned += line + "\r\n";
    if (warning.empty()) clean += line + "\r\n";
  }
  for (const char* date : {"1997-03-08", "1997-03-09"}) {
    // The first element spells out its type because the others are bare braces, from which the
    // type of the list could not be deduced.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/Q"}, {"/H"}}) {
      SCOPED_TRACE(std::string(date) + (args.empty() ? "" : " " + args[0]));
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
      EXPECT_EQ(expected.err, "");
      std::string err;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].second.empty()) {
          err += ConfigWarning(warns, static_cast<int>(i + 1), lines[i].second);
        }
      }
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(warns.List("LOGS"), plain.List("LOGS"));
      if (plain.Exists("LOGS/19970307.LOG")) {
        EXPECT_EQ(warns.ReadFile("LOGS/19970307.LOG"), plain.ReadFile("LOGS/19970307.LOG"));
      }
      // None of the misspelt forms of KILL=YES may delete the log.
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
    // Days are read at every third character, so "1," is taken as a day and the "3" falls where a
    // separator belongs. That gives one warning, and no day ever matches, so even the 8th, which
    // the built-in list has, is not selected.
    c.config = "DAYS=1,3\r\n";
    c.out = Shows(quiet ? "" : kNotSelected);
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
    // The run is on the 3rd on purpose: if the single digit were accepted as a day, this run would
    // convert.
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
    // The log has a record that begins with S. All three records must be in the archive, which
    // shows that a delete string of one character matches nothing.
    c.config = "ALL\r\nDEL=S\r\nKILL=YES\r\n";
    c.out = [quiet](const TempDir& dir) { return quiet ? std::string() : Success(dir); };
    c.err = [](const TempDir& dir) {
      return ConfigWarning(dir, 2,
                           "`DEL=S` can never delete a line: a delete string needs two or more "
                           "characters");
    };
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
    // The second line of the configuration has no effect, so help must look as it does with
    // KILL=YES alone. That report is fetched from a real run in another directory and its paths
    // are exchanged for this one's.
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
  const RunResult first = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(first.out, kMissing);
  EXPECT_EQ(first.err, "");
  // The first run only wrote the default file, so these are the first to read it. Help comes
  // before the normal run: if it archived anything, the run after it would find the day already
  // converted.
  for (std::vector<std::string> args : {std::vector<std::string>{"/H"}, {}}) {
    const RunResult next = RunArkivate(dir.path(), "1997-03-08", args);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.status, 0);
  }
  ArchiveOfAllLines(dir);
}

TEST(EndToEnd, CommandLine) {
  struct Row {
    std::vector<std::string> arguments;
    const char* kind;  // "normal", "quiet" or "help"
  };
  // The rows fix the limits of what is recognised: one character may stand before the letter, even
  // an X, but nothing may follow it, not even a blank. With two options the later one decides, as
  // the two orders of /Q and /H show.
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
    // The brackets make a trailing blank visible in the message of a failing row.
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
    // Normal and quiet are compared whole, since npos takes the entire text. For help only the
    // opening is compared, because the rest depends on settings and paths.
    EXPECT_EQ(result.out.substr(0, kind == "help" ? expected.size() : std::string::npos), expected);
    EXPECT_EQ(result.status, 0);
  }
}

const std::string kLongOptions =
    " Long options, each on its own:\n"
    "   --help     this report; nothing else is done\n"
    "   --version  the version and the licence\n"
    "   --dry-run  what a run would do now, changing nothing\n\n";
const std::string kUsageLine = "usage: arkivate [/Q | /H | /? | --help | --version | --dry-run]";

// Long options are read before the configuration: on an archiving day with
// KILL=YES, none of them converts or deletes, and none writes the default
// file. Every other argument keeps its meaning (see CommandLine).
TEST(EndToEnd, LongOptions) {
  struct Row {
    std::vector<std::string> arguments;
    bool config;
    // The expected stdout, given the stdout of /H in a directory that has
    // the same settings.
    std::function<std::string(const std::string& help)> out;
    std::string err;  // the whole of stderr, with DIR for the directory
    int status;
  };
  const std::string version =
      "arkivate " ARKIVATE_VERSION "\nFree software under the MIT licence; there is no warranty.\n";
  const auto none = [](const std::string&) { return std::string(); };
  const auto help = [](const std::string& h) { return h + kLongOptions; };
  // <NOTE> marks where the level goes when stderr is the journal. This line is a notice beside a
  // successful run, so it gets another level than the errors.
  const std::string noConfig =
      "<NOTE>arkivate: DIR\\ARKIVATE.CFG cannot be opened, so the settings shown are the "
      "built-in ones; a run without a long option writes them there as the default file\n";
  const Row rows[] = {
      {{"--help"}, true, help, "", 0},
      {{"--HELP"}, true, help, "", 0},
      {{"--help"}, false, help, noConfig, 0},
      {{"--version"}, true, [&](const std::string&) { return version; }, "", 0},
      {{"--version"}, false, [&](const std::string&) { return version; }, "", 0},
      {{"--bogus"}, true, none, "arkivate: unknown option --bogus; " + kUsageLine + "\n", 2},
      {{"--bogus"}, false, none, "arkivate: unknown option --bogus; " + kUsageLine + "\n", 2},
      {{"--"}, false, none, "arkivate: unknown option --; " + kUsageLine + "\n", 2},
      {{"/Q", "--help"},
       true,
       none,
       "arkivate: --help takes no other argument beside it; " + kUsageLine + "\n",
       2},
      {{"--dry-run", "/Q"},
       false,
       none,
       "arkivate: --dry-run takes no other argument beside it; " + kUsageLine + "\n",
       2},
  };
  for (const auto& row : rows) {
    std::string shown;
    for (const auto& a : row.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown + (row.config ? " with" : " without") + " a configuration");
    for (JournalStream journal : {JournalStream::kUnset, JournalStream::kStandardError}) {
      TempDir dir;
      dir.WriteFile("TSTHOST.LOG", kLog);
      dir.MakeDirectory("LOGS");
      const std::string config = "ALL\r\nKILL=YES\r\n";
      if (row.config) dir.WriteFile("ARKIVATE.CFG", config);
      TempDir same;
      // Without a configuration the reference directory still gets an empty file. With none at
      // all, /H would write the default file and print that notice in place of the help report;
      // the empty one gives the built-in settings.
      same.WriteFile("ARKIVATE.CFG", row.config ? config : "");
      const std::string usage =
          InDirectory(RunArkivate(same.path(), "1997-03-08", {"/H"}).out, same, dir);
      const RunResult result = RunArkivate(dir.path(), "1997-03-08", row.arguments, journal);
      EXPECT_EQ(result.out, row.out(usage));
      std::string err = row.err;
      const bool levels = journal == JournalStream::kStandardError;
      // Must come before the marker is replaced. Afterwards a notice could no longer be told from
      // an error and would get <3> as well as its own level.
      if (!err.empty() && err.find("<NOTE>") == std::string::npos) {
        err.insert(0, levels ? "<3>" : "");
      }
      if (const auto at = err.find("<NOTE>"); at != std::string::npos)
        err.replace(at, 6, levels ? "<6>" : "");
      if (const auto at = err.find("DIR"); at != std::string::npos) err.replace(at, 3, dir.Dos());
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(result.status, row.status);
      // In the rows without a configuration, the listing proves that a long option does not write
      // the default file.
      EXPECT_EQ(dir.List(), row.config ? "ARKIVATE.CFG LOGS TSTHOST.LOG" : "LOGS TSTHOST.LOG");
      EXPECT_EQ(dir.List("LOGS"), "");
      LogUntouched(dir);
    }
  }
}

// The console text a dry run's report shows, as the run would print it.
std::string ShownConsole(const std::string& report) {
  std::string shown;
  std::size_t at = report.find("\nConsole:");
  if (at == std::string::npos) return "(no console section)";
  // Starts on the character after the line end that was matched. Each pass takes one line of the
  // section and moves at past the line end.
  for (++at; at < report.size();) {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    // Labels in the report take 15 columns, and further lines of a section are indented by as many
    // blanks, so the first line without them belongs to the next section. The line that holds the
    // label "Console:" is let through by its position.
    if (at != report.find("Console:", at) && line.compare(0, 15, std::string(15, ' ')) != 0) break;
    // Console text is shown behind "| ", so it starts at 15 + 2 = 17. The line end is put back,
    // which makes the result comparable with the stdout of a real run.
    if (line.substr(15) != "(none)") shown += line.substr(17) + "\n";
    at = end + 1;
  }
  return shown;
}

TEST(EndToEnd, ADryRunChangesNothingAndTheRunThenDoesWhatItSaid) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "KILL=YES\r\nDEL=SWITCH\r\n");
  dir.WriteFile("TSTHOST.LOG", kLog);
  dir.MakeDirectory("LOGS");
  const RunResult dry = RunArkivate(dir.path(), "1997-03-08", {"--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err, "");
  // The report gives the path twice, in its DOS form as the console shows it and as the host knows
  // it, so the expected text holds both.
  const std::string logs =
      dir.Dos() + "\\LOGS\\\\19970307.LOG (" + dir.path() + "/LOGS/19970307.LOG)";
  for (const std::string& line :
       {std::string("Today:         03-08-1997 is an archiving day (DAYS=01,08,15,22,29)\n"),
        "Archive:       " + logs + ", not there yet\n",
        std::string("Records:       3 records: 1 dropped by the delete strings, 2 archived\n"),
        std::string("The log:       deleted\n"), "create " + logs + ": ",
        std::string("Outcome:       exit status 0\n")}) {
    EXPECT_NE(dry.out.find(line), std::string::npos) << line << "\nnot in\n" << dry.out;
  }
  EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS TSTHOST.LOG");
  EXPECT_EQ(dir.List("LOGS"), "");
  LogUntouched(dir);

  const RunResult run = RunArkivate(dir.path(), "1997-03-08");
  EXPECT_EQ(run.out, Success(dir));
  // The console text foretold by the dry run is held against the real run in the same directory,
  // not against a constant, so the two cannot drift apart unnoticed.
  EXPECT_EQ(ShownConsole(dry.out), run.out) << dry.out;
  EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS");
  // And once it is done, a dry run says so; on a day that fails, the run's
  // exit status and one stderr line saying why.
  const RunResult again = RunArkivate(dir.path(), "1997-03-08", {"--dry-run"});
  EXPECT_NE(
      again.out.find("| " + std::string(" ** Process Cancelled - File Previously Converted **")),
      std::string::npos)
      << again.out;
  // The 15th is an archiving day with no archive so far, but the real run deleted the log. The dry
  // run must end with the status that run would have.
  const RunResult failing = RunArkivate(dir.path(), "1997-03-15", {"--dry-run"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(
      failing.err.rfind("arkivate: a run would fail (exit status 1): cannot open " + dir.Dos(), 0),
      0u)
      << failing.err;
}

// Where stderr is the journal (JOURNAL_STREAM names its device and inode),
// each line begins with its level; never otherwise.
TEST(EndToEnd, JournalLevels) {
  struct Row {
    const char* name;
    const char* config;
    bool log;
    int status;
    // The numbers follow the syslog severities: 3 is an error and 4 a warning.
    std::vector<std::string> levels;  // of the stderr lines, in order
  };
  // The last row has the same log with text after the mark as the row before it, but no KILL=YES.
  // Without a deletion to hold back there is nothing to warn about, so no line is expected.
  const Row rows[] = {
      {"a failure", "ALL\r\n", false, 1, {"<3>"}},
      {"a warning, then a failure", "KIL=YES\r\nALL\r\n", false, 1, {"<4>", "<3>"}},
      {"a kept log", "ALL\r\nKILL=YES\r\n", true, 0, {"<4>"}},
      {"nothing to say", "ALL\r\n", true, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // With kAnotherFile the variable is set but does not name this stderr. The levels must then
    // stay away, just as when it is unset.
    for (JournalStream journal :
         {JournalStream::kUnset, JournalStream::kStandardError, JournalStream::kAnotherFile}) {
      TempDir dir;
      dir.WriteFile("ARKIVATE.CFG", row.config);
      // Text after a Ctrl-Z keeps the log, with a warning.
      if (row.log) dir.WriteFile("TSTHOST.LOG", kLog + "\x1a" + kLog);
      dir.MakeDirectory("LOGS");
      const RunResult result = RunArkivate(dir.path(), "1997-03-08", {}, journal);
      EXPECT_EQ(result.status, row.status);
      std::vector<std::string> lines;
      for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos;
           at = end + 1) {
        lines.push_back(result.err.substr(at, end - at));
      }
      // ASSERT stops the test here when the counts differ; the loop below uses the same index for
      // both lists.
      ASSERT_EQ(lines.size(), row.levels.size()) << result.err;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix =
            journal == JournalStream::kStandardError ? row.levels[i] : std::string();
        EXPECT_EQ(lines[i].rfind(prefix + "arkivate: ", 0), 0u) << lines[i];
      }
    }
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

// With KILL=YES a kept log is archived on from where the last archive
// ended: no record in two archives, and the log goes once nothing is new.
TEST(EndToEnd, AKeptLogIsArchivedOnFromWhereItsLastArchiveEnded) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
  dir.WriteFile("TSTHOST.LOG", kLog);
  dir.MakeDirectory("LOGS");
  ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444);
  // The status is 1 because the log could not be deleted, but the archive for the 7th has been
  // written, and the next run must take it into account.
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").status, 1);
  // Still read-only, and nothing new: nothing to archive.
  const RunResult nothing = RunArkivate(dir.path(), "1997-03-09");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("has had no record added since the last archive"), std::string::npos)
      << nothing.err;
  EXPECT_NE(nothing.err.find("it is read-only"), std::string::npos) << nothing.err;
  ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0644);
  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  // The file keeps its old beginning and gains one record. Only that record may be in the next
  // archive.
  dir.WriteFile("TSTHOST.LOG", kLog + added);
  EXPECT_EQ(RunArkivate(dir.path(), "1997-03-10").status, 0);
  // There is no 19970308.LOG: the run on the 9th found nothing new and must not leave an empty
  // archive.
  EXPECT_EQ(dir.List("LOGS"), "19970307.LOG 19970309.LOG");
  EXPECT_EQ(dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
  EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS");  // the log gone, nothing hidden left
}

// Of two directories whose names differ only in letter case, the one the
// configuration names in its own letter case is used; the default file
// names the directory the run is in.
TEST(EndToEnd, OfNamesInOtherLetterCaseTheOneWrittenIsUsed) {
  for (bool siblingHasLogs : {false, true}) {
    SCOPED_TRACE(siblingHasLogs ? "TERM/LOGS there" : "no TERM/LOGS");
    // The two directories differ only in letter case, so the test needs a host file system that
    // tells such names apart.
    TempDir parent;
    parent.MakeDirectory("term/LOGS");
    parent.MakeDirectory(siblingHasLogs ? "TERM/LOGS" : "TERM");
    const std::string term = parent.Host("term");
    // This first run writes the default file, which names the directory term by its full path. The
    // log is added only afterwards, for the run that converts.
    EXPECT_EQ(RunArkivate(term, "1997-03-08").out, kMissing);
    parent.WriteFile("term/TSTHOST.LOG", kLog);
    const RunResult run = RunArkivate(term, "1997-03-08");
    EXPECT_EQ(run.status, 0) << run.err;
    if (parent.List("term/LOGS") == "19970307.LOG") {
      EXPECT_EQ(parent.ReadFile("term/LOGS/19970307.LOG"), Archive(kAllLines));
    } else {
      // Reports what the directory does hold, in place of reading a file that is not there.
      ADD_FAILURE() << "term/LOGS holds " << parent.List("term/LOGS");
    }
    EXPECT_EQ(parent.List("TERM"), siblingHasLogs ? "LOGS" : "");
    // Shown as formed: the configured save path in capitals.
    std::string shown = parent.Dos() + "\\TERM\\LOGS\\19970307.LOG";
    // The whole path is put in capitals, the temporary directory included. toupper() is defined
    // only for values of unsigned char and EOF, hence the parameter type.
    std::transform(shown.begin(), shown.end(), shown.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(run.out, Converted(parent.Dos() + "\\term\\TSTHOST.LOG", shown));
  }
  // LOGS is there as well and holds the name in capitals, so an archive that lands in it shows
  // that the written letter case was ignored.
  for (const char* save : {"logs", "Logs"}) {
    SCOPED_TRACE(save);
    TempDir dir;
    dir.MakeDirectory("LOGS");
    dir.MakeDirectory("logs");
    dir.MakeDirectory("Logs");
    dir.WriteFile("ARKIVATE.CFG", "PATH=" + dir.Dos() + "\\" + save + "\\\r\n");
    dir.WriteFile("TSTHOST.LOG", kLog);
    EXPECT_EQ(RunArkivate(dir.path(), "1997-03-08").status, 0);
    EXPECT_EQ(dir.List(save), "19970307.LOG");
    EXPECT_EQ(dir.List("LOGS"), "");
  }
}

TEST(EndToEnd, AFailedRunLeavesNothingAndARetryConverts) {
  TempDir dir;
  dir.WriteFile("ARKIVATE.CFG", "");
  // The line that is too long comes after three good records, so the run fails when there is
  // already something to archive. Nothing of it may stay in LOGS, or the retry would find the day
  // converted.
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

// A kept log over several archiving days: each record in exactly one
// archive, the log deleted once every record of it is archived.
struct KeptLogDays {
  TempDir dir;
  // ALL makes every day an archiving day, so a test can use consecutive dates, and KILL=YES brings
  // the deletion into play.
  KeptLogDays(const std::string& log) {
    dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\n");
    dir.WriteFile("TSTHOST.LOG", log);
    dir.MakeDirectory("LOGS");
  }
  // Runs on the given day of March 1997, padded to two digits. The archive it makes carries the
  // day before: Day(8) gives 19970307.LOG.
  RunResult Day(int day) {
    return RunArkivate(dir.path(),
                       "1997-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day));
  }
  // Starts a new log when the last one has been deleted, as a terminal would that goes on writing.
  void Append(const std::string& bytes) {
    dir.WriteFile("TSTHOST.LOG",
                  (dir.Exists("TSTHOST.LOG") ? dir.ReadFile("TSTHOST.LOG") : "") + bytes);
  }
};

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(EndToEnd, ALogWithTextAfterItsCtrlZIsArchivedUpToTheMarkThenFromTheText) {
  const std::string after = Record("DL8OLD", "08:00:00", "08:05:00") + "\r\n";
  // Two marks in a row: the next archive must begin at the text after both, and no mark may end up
  // in it.
  KeptLogDays days(kLog + "\x1A\x1A" + after);
  const RunResult first = days.Day(8);
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.err.find("end-of-file mark"), std::string::npos) << first.err;
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));
  EXPECT_EQ(days.dir.List(), ".TSTHOST.LOG.arkivate ARKIVATE.CFG LOGS TSTHOST.LOG");

  // The terminal appends after the text; the next archive holds both, once.
  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  const RunResult second = days.Day(9);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970308.LOG"),
            Archive(ArchiveLine("DL8OLD", "08:00:00", "08:05:00") +
                    ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");

  const std::string third = Record("DL7TRD", "09:00:00", "09:30:00") + "\r\n";
  // The log was deleted on the day before, so this starts a new and shorter one. It must be read
  // from its first byte; a position remembered from the old log would skip the record.
  days.Append(third);
  EXPECT_EQ(days.Day(10).status, 0);
  EXPECT_EQ(days.dir.List("LOGS"), "19970307.LOG 19970308.LOG 19970309.LOG");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL7TRD", "09:00:00", "09:30:00")));
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
}

// What the kept log's journal says outlasts the archive: an operator who
// moves yesterday's archive to a backup before the next run does not get
// its records in the next archive again.
TEST(EndToEnd, ALogKeptForTextAfterItsCtrlZIsNotArchivedAgainOnceItsArchiveIsMoved) {
  const std::string after = Record("DL8OLD", "08:00:00", "08:05:00") + "\r\n";
  KeptLogDays days(kLog + "\x1A" + after);
  EXPECT_EQ(days.Day(8).status, 0);
  days.dir.MakeDirectory("BACKUP");
  // The archive moves away, so LOGS no longer shows that these records were archived. Only the
  // journal beside the log can tell.
  ASSERT_EQ(::rename(days.dir.Host("LOGS/19970307.LOG").c_str(),
                     days.dir.Host("BACKUP/19970307.LOG").c_str()),
            0);
  const RunResult next = days.Day(9);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(days.dir.ReadFile("BACKUP/19970307.LOG"), Archive(kAllLines));
  EXPECT_EQ(days.dir.List("LOGS"), "19970308.LOG");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970308.LOG"),
            Archive(ArchiveLine("DL8OLD", "08:00:00", "08:05:00")));
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG BACKUP LOGS");
}

TEST(EndToEnd, ALogHeldOpenIsDeletedOnceItIsLetGoWithoutAFailure) {
  KeptLogDays days(kLog);
  {
    // The open descriptor plays the terminal program that still has the log in use.
    const int terminal = ::open(days.dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
    ASSERT_GE(terminal, 0);
    const RunResult held = days.Day(8);
    ::close(terminal);
    // A log in use is a reason to wait, not a failure: the status stays 0 and stderr says why the
    // log is kept.
    EXPECT_EQ(held.status, 0);
    EXPECT_NE(held.err.find("another program has it open"), std::string::npos) << held.err;
  }
  // Let go, nothing new: the deletion that had to wait is made.
  const RunResult next = days.Day(9);
  EXPECT_EQ(next.status, 0) << next.err;
  // Nothing new is archived, so the report on stdout is that of a day already converted, and the
  // deletion is told on stderr only.
  EXPECT_EQ(next.out, kPrevious);
  EXPECT_EQ(Lines(next.err), 1) << next.err;
  EXPECT_NE(next.err.find("deleted " + days.dir.Dos() + "\\TSTHOST.LOG"), std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("19970307.LOG"), std::string::npos) << next.err;
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
  EXPECT_EQ(days.dir.List("LOGS"), "19970307.LOG");
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));

  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  EXPECT_EQ(days.Day(10).status, 0);
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
}

TEST(EndToEnd, ALogHeldOpenOverAQuietDayIsNoFailure) {
  KeptLogDays days(kLog);
  const int terminal = ::open(days.dir.Host("TSTHOST.LOG").c_str(), O_RDONLY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(days.Day(8).status, 0);
  // The second run finds the log still open and without a new record. It must be neither a failure
  // nor a new archive, only one line that names the archive holding everything.
  const RunResult quiet = days.Day(9);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, kPrevious);
  EXPECT_EQ(Lines(quiet.err), 1) << quiet.err;
  EXPECT_NE(quiet.err.find("no record added since the last archive, " + days.dir.Dos()),
            std::string::npos)
      << quiet.err;
  EXPECT_NE(quiet.err.find("19970307.LOG, which holds all it had"), std::string::npos) << quiet.err;
  EXPECT_EQ(days.dir.List("LOGS"), "19970307.LOG");

  const std::string added = Record("DL9NEW", "23:00:00", "23:10:00") + "\r\n";
  days.Append(added);
  // The descriptor is still open, and the new record is archived all the same: a log in use holds
  // back its deletion, not the archiving.
  EXPECT_EQ(days.Day(10).status, 0);
  EXPECT_EQ(days.dir.ReadFile("LOGS/19970309.LOG"),
            Archive(ArchiveLine("DL9NEW", "23:00:00", "23:10:00")));
  ::close(terminal);
  // After the close there is nothing left to archive, so this run only makes the deletion. The
  // listing has no archive for the 8th or the 10th, the days whose runs found nothing new.
  const RunResult gone = days.Day(11);
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_EQ(days.dir.List(), "ARKIVATE.CFG LOGS");
  EXPECT_EQ(days.dir.List("LOGS"), "19970307.LOG 19970309.LOG");
}

}  // namespace
}  // namespace arkivate::testing
