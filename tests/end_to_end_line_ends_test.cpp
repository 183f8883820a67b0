// Logs with LF, CR and mixed line ends archived whole, and names and values
// with control bytes shown escaped in one-line diagnostics, by the built
// binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/end_to_end.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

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
      c.config = "ALL\r\nKILL=YES\r\n";
      c.log = LogWithEnds(kSeven, ends);
      c.out = [quiet](const TempDir& dir) { return quiet ? std::string() : Success(dir); };
      c.check = [](const TempDir& dir) {
        EXPECT_EQ(dir.List("LOGS"), ".arkivate.sha256 19970307.LOG");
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
    if (v.lfOnly)
      c.errBefore = [](const TempDir& dir) { return ConfigWarning(dir, 1, kWholeFileLf); };
    c.errContains = v.shown;
    c.status = 1;
    c.check = NothingChanged;
    cases.push_back(c);
  }
  return cases;
}

TEST(EndToEnd, LineEndsAndEscapedDiagnostics) {
  for (const Case& c : LineEndsAndEscapes()) RunCase(c);
}

}  // namespace
}  // namespace arkivate::testing
