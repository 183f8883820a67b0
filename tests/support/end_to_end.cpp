/*
 * Builds the exact text expected from the arkivate program and compares real runs against it. The
 * constants and small builders give the screen blocks, log records and archive bodies, and a case
 * combines them with its settings, log, arguments and date. RunCase lays out a fresh temporary
 * directory, runs the program there, and compares both output streams and the exit status before
 * handing the directory to the case's own check. Comparisons are mostly byte for byte, so spacing
 * and line ends in these strings matter.
 */
#include "support/end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_binary.h"

namespace arkivate::testing {

// Must stay above the constants built with Block: strings in one source file are initialised in
// order of definition, and Block reads this one.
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
// The message brings its own line end besides the one Block adds, so two blank lines precede the
// banner instead of one.
const std::string kSourceNotFound = Block(" ** Error - Source LOG File Not Found! **\n");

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

std::string Success(const TempDir& dir, const std::string& archive) {
  // The doubled separator after LOGS is expected output: for a directory C:\T the text is
  // C:\T\LOGS\\19970307.LOG.
  return Converted(dir.Dos() + "\\TSTHOST.LOG", dir.Dos() + "\\LOGS\\\\" + archive);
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

Case Named(const char* name) {
  Case c;
  c.name = name;
  return c;
}

std::function<std::string(const TempDir&)> Shows(const std::string& text) {
  // Captures the text by value, because the returned function outlives the reference passed in.
  return [text](const TempDir&) { return text; };
}

void NoArchive(const TempDir& dir) {
  if (dir.Exists("LOGS")) {
    EXPECT_EQ(dir.List("LOGS"), "");
  }
}

void LogUntouched(const TempDir& dir) { EXPECT_EQ(dir.ReadFile("TSTHOST.LOG"), kLog); }

void NothingChanged(const TempDir& dir) {
  NoArchive(dir);
  LogUntouched(dir);
}

void ArchiveOfAllLines(const TempDir& dir) {
  // The whole listing is compared, so any additional file left in LOGS fails the case.
  EXPECT_EQ(dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
  EXPECT_EQ(dir.ReadFile("LOGS/19970307.LOG"), Archive(kAllLines));
}

// Finds the old directory even where line breaks split it, by collecting the position of each
// matching character and skipping breaks after the first. With C:\AB becoming C:\XY, a break after
// the backslash gives positions 0, 1, 2, 4 and 5, and the break at 3 stays put. Equal lengths are
// required because characters are replaced one for one.
std::string InDirectory(std::string report, const TempDir& from, const TempDir& to) {
  const std::string was = from.Dos();
  const std::string now = to.Dos();
  EXPECT_EQ(was.size(), now.size());
  for (std::size_t at = 0; at < report.size(); ++at) {
    std::vector<std::size_t> places;
    for (std::size_t i = at; i < report.size() && places.size() < was.size(); ++i) {
      if (report[i] == '\n' && i > at) continue;
      if (report[i] != was[places.size()]) break;
      places.push_back(i);
    }
    if (places.size() != was.size()) continue;
    for (std::size_t k = 0; k < places.size(); ++k) report[places[k]] = now[k];
    at = places.back();
  }
  return report;
}

// A log record as the terminal writes it, and the archive line it gives.
std::string Record(const std::string& call, const std::string& start, const std::string& end) {
  // Pads the call to 11 columns, so it may have at most 11 characters; a longer one would make the
  // unsigned count wrap. No line end is added, unlike in ArchiveLine.
  return call + std::string(11 - call.size(), ' ') + "via DB0XYZ 07/03/1997 " + start +
         " to DB0AAA-1  " + end;
}

std::string ArchiveLine(const std::string& call, const std::string& start, const std::string& end) {
  // Keeps the first six characters of each time: 10:15:02 and 10:47:30 become "10:15:> 10:47:".
  return call + std::string(11 - call.size(), ' ') + "07/03/1997 " + start.substr(0, 6) + "> " +
         end.substr(0, 6) + "\r\n";
}

std::string ConfigWarning(const TempDir& dir, int line, const std::string& what) {
  return "arkivate: " + dir.Dos() + "\\ARKIVATE.CFG (" + dir.path() + "/ARKIVATE.CFG) line " +
         std::to_string(line) + ": " + what + "\n";
}

const std::string kWholeFileLf =
    "the file uses line feeds without carriage returns, so it is read as one line and only its "
    "first setting can take effect; save it with CR LF line ends";

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  if (c.config) dir.WriteFile("ARKIVATE.CFG", *c.config);
  if (c.log) dir.WriteFile("TSTHOST.LOG", *c.log);
  if (c.saveDirectory) dir.MakeDirectory("LOGS");
  // Runs after the files are written, so a case can still alter or remove them before the program
  // starts.
  c.setUp(dir);
  const RunResult result = RunArkivate(dir.path(), c.date, c.arguments);
  EXPECT_EQ(result.out, c.out(dir));
  if (c.err) {
    EXPECT_EQ(result.err, c.err(dir));
  } else if (c.errContains.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    const std::string before = c.errBefore ? c.errBefore(dir) : "";
    EXPECT_EQ(result.err.substr(0, before.size()), before);
    // The min keeps substr from throwing when the program wrote less than the expected prefix.
    const std::string last = result.err.substr(std::min(before.size(), result.err.size()));
    EXPECT_NE(last.find(c.errContains), std::string::npos) << result.err;
    EXPECT_EQ(last.rfind("arkivate: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << result.err;
  }
  // Every diagnostic is one line: it holds no control byte but its line end.
  EXPECT_EQ(std::find_if(result.err.begin(), result.err.end(),
                         [](char c) {
                           // Where char is signed, bytes above 127 are negative and would pass for
                           // control bytes without this cast.
                           const auto b = static_cast<unsigned char>(c);
                           return (b < 32 && c != '\n') || b == 127;
                         }),
            result.err.end())
      << result.err;
  EXPECT_EQ(result.status, c.status);
  c.check(dir);
}

}  // namespace arkivate::testing
