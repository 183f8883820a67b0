#include "app/dry_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/program_flow.h"
#include "hosts/posix_platform.h"
#include "support/temp_dir.h"

namespace arkivate {
namespace {

using testing::TempDir;

const std::string kA = "DL1ABC-5   via DB0XYZ 07/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n";
const std::string kSwitch = "SWITCH     via DB0XYZ 07/03/1997 11:00:00 to DB0AAA-1  11:01:12\r\n";
const std::string kB = "G4XYZ      via GB7ABC 07/03/1997 21:30:55 to GB7ABC    22:05:41\r\n";

// One run of the program in `dir` on `today`, as the host would start it.
struct Outcome {
  std::string out, err;
  int status = -1;
};

Outcome RunIn(const TempDir& dir, const std::string& today, const std::string& commandTail) {
  Outcome run;
  HostOptions options;
  options.today = today;
  options.workingDirectory = dir.path();
  options.commandTail = commandTail;
  options.writeOut = [&](std::string_view bytes) { run.out.append(bytes); };
  options.writeErr = [&](std::string_view line) { run.err += std::string(line) + "\n"; };
  PosixPlatform platform(std::move(options));
  run.status = RunProgram(platform);
  return run;
}

// Every entry under `root` as lstat and its bytes show it. Their times are
// set far back first, so that an entry made and removed again leaves its
// directory's time changed.
using Tree = std::map<std::string, std::string>;

void SetTimesBack(const std::string& root) {
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  ::utimensat(AT_FDCWD, root.c_str(), old, 0);
}

std::string Describe(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "gone";
  std::string d = std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) + " size " +
                  std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " links " + std::to_string(st.st_nlink);
  if (S_ISREG(st.st_mode)) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    for (int c; file && (c = std::fgetc(file)) != EOF;) d.push_back(static_cast<char>(c));
    if (file) std::fclose(file);
  } else if (S_ISLNK(st.st_mode)) {
    d += " -> " + std::filesystem::read_symlink(path).string();
  }
  return d;
}

Tree TreeOf(const std::string& root) {
  Tree tree;
  tree["."] = Describe(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    tree[std::filesystem::relative(entry.path(), root).string()] = Describe(entry.path());
  }
  return tree;
}

struct Case {
  const char* name;
  std::string today = "03-08-1997";  // an archiving day of the built-in schedule
  std::optional<std::string> config = "KILL=YES\r\nDEL=SWITCH\r\n";
  std::optional<std::string> log = kA + kSwitch + kB;
  std::function<void(const TempDir&)> setUp = [](const TempDir&) {};
  // Lines the report must hold (each with its line end), in this order.
  std::function<std::vector<std::string>(const TempDir&)> lines;
  int status = 0;
  std::string err;  // the start of stderr; empty: nothing
};

Case Named(const char* name) {
  Case c;
  c.name = name;
  return c;
}

std::string In(const TempDir& dir, const std::string& name) {
  return dir.Dos() + "\\" + name + " (" + dir.path() + "/" + name + ")";
}

std::string Archive(const TempDir& dir) {
  return dir.Dos() + "\\LOGS\\\\19970307.LOG (" + dir.path() + "/LOGS/19970307.LOG)";
}

const std::string kTitle = "arkivate --dry-run: what a run would do now; nothing is changed\n";
const std::string kConverts = "Outcome:       \"ARKIVATE v";

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Case c = Named("an archiving day, KILL=YES, one line dropped");
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {kTitle + "Configuration: " + In(dir, "ARKIVATE.CFG") + ", read\n" +
              "Earlier runs:  left nothing unfinished\n"
              "Today:         03-08-1997 is an archiving day (DAYS=01,08,15,22,29)\n"
              "Archive:       " +
              Archive(dir) + ", not there yet\nLog:           " + In(dir, "TSTHOST.LOG") +
              "\nRecords:       3 records: 1 dropped by the delete strings, 2 archived\n"
              "The log:       deleted, unless a program has it open or adds a record meanwhile "
              "(then kept, and the next archive starts where this one ends)\n" +
              kConverts};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("no configuration file");
    c.config = std::nullopt;
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {kTitle + "Configuration: " + In(dir, "ARKIVATE.CFG") +
              " cannot be opened: a run would write the default configuration there and end\n"
              "Outcome:       \"ARKIVATE.CFG - Using Defaults Settings\", then \"Config File "
              "Saved\" (exit status 0)\n"};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("not an archiving day");
    c.today = "03-09-1997";
    c.config = "DAYS=01,08\r\n";
    c.lines = [](const TempDir&) -> std::vector<std::string> {
      return {
          "Today:         03-09-1997 is not an archiving day (DAYS=01,08)\n"
          "Outcome:       \"Process Aborted - Today Not in Selection List\" (exit status 0)\n"};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("converted already");
    c.setUp = [](const TempDir& dir) { dir.WriteFile("LOGS/19970307.LOG", "x"); };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {"Archive:       " + Archive(dir) +
              ", there already\nOutcome:       \"Process Cancelled - File Previously Converted\" "
              "(exit status 0)\n"};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("the log is an archive itself");
    c.log = "- ARKIVATE v0.0.9 - an archive\r\n" + kA;
    c.lines = [](const TempDir&) -> std::vector<std::string> {
      return {
          "Records:       its first line begins with \"-\": it is an archive itself\n"
          "Outcome:       \"Process Cancelled - File Previously Converted\" (exit status 0)\n"};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("KILL=NO");
    c.config = "ALL\r\n";
    c.lines = [](const TempDir&) -> std::vector<std::string> {
      return {"Today:         03-08-1997 is an archiving day (every day)\n",
              "Records:       3 records: 0 dropped by the delete strings, 3 archived\n"
              "The log:       kept: KILL=NO\n" +
                  kConverts};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("text after a Ctrl-Z");
    c.log = kA + "\x1a" + kB;
    c.lines = [](const TempDir&) -> std::vector<std::string> {
      return {
          "Records:       1 record: 0 dropped by the delete strings, 1 archived\n"
          "               it holds text after its end-of-file mark (Ctrl-Z), which is not "
          "archived\n"
          "The log:       kept: it holds text after its end-of-file mark (Ctrl-Z)\n" +
          kConverts};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a link to a file in another directory");
    c.log = std::nullopt;
    c.setUp = [](const TempDir& dir) {
      dir.WriteFile("LOGS/real.log", kA);
      ASSERT_EQ(::symlink((dir.path() + "/LOGS/real.log").c_str(), dir.Host("TSTHOST.LOG").c_str()),
                0);
    };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {
          "Log:           " + In(dir, "TSTHOST.LOG") + ", a link to a file in another directory\n",
          "The log:       kept: it is a link to a file in another directory\n" + kConverts};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a link beside the log");
    c.log = std::nullopt;
    c.setUp = [](const TempDir& dir) {
      dir.WriteFile("real.log", kA);
      ASSERT_EQ(::symlink("real.log", dir.Host("TSTHOST.LOG").c_str()), 0);
    };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {", a link to " + dir.Dos() + "\\real.log (" + dir.path() + "/real.log)\n",
              "The log:       the file it links to is deleted (the link stays), unless"};
    };
    cases.push_back(c);
  }
  {
    Case c = Named("a read-only log, KILL=YES");
    c.setUp = [](const TempDir& dir) { ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444); };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {
          "The log:       kept: it is read-only\nOutcome:       a run would fail (exit status "
          "1): cannot delete " +
          dir.Dos() + "\\TSTHOST.LOG: it is read-only"};
    };
    c.status = 1;
    c.err = "arkivate: a run would fail: cannot delete ";
    cases.push_back(c);
  }
  {
    Case c = Named("no save directory");
    c.setUp = [](const TempDir& dir) { std::filesystem::remove(dir.Host("LOGS")); };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {"Outcome:       a run would fail (exit status 1): the save directory " + dir.Dos() +
              "\\LOGS (" + dir.path() + "/LOGS) does not exist"};
    };
    c.status = 1;
    c.err = "arkivate: a run would fail: the save directory ";
    cases.push_back(c);
  }
  {
    Case c = Named("no log");
    c.log = std::nullopt;
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {"Outcome:       a run would fail (exit status 1): cannot open " +
              In(dir, "TSTHOST.LOG") + ": No such file or directory\n"};
    };
    c.status = 1;
    c.err = "arkivate: a run would fail: cannot open ";
    cases.push_back(c);
  }
  {
    Case c = Named("an empty log");
    c.log = "";
    c.lines = [](const TempDir&) -> std::vector<std::string> {
      return {"Outcome:       a run would fail (exit status 1): "};
    };
    c.status = 1;
    c.err = "arkivate: a run would fail: ";
    cases.push_back(c);
  }
  {
    // Read without waiting: a FIFO is refused, never opened to block.
    Case c = Named("FIFOs in the places of the log and the journal");
    c.log = std::nullopt;
    c.setUp = [](const TempDir& dir) {
      ::mkfifo(dir.Host("TSTHOST.LOG").c_str(), 0644);
      ::mkfifo(dir.Host(".TSTHOST.LOG.arkivate").c_str(), 0644);
    };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {"Earlier runs:  " + In(dir, ".TSTHOST.LOG.arkivate") +
                  ": a journal a run does not act on (not a regular file); a run removes it "
                  "where it may, and keeps the log as it is\n",
              "Outcome:       a run would fail (exit status 1): cannot open " +
                  In(dir, "TSTHOST.LOG") + ": not a regular file\n"};
    };
    c.status = 1;
    c.err = "arkivate: a run would fail: cannot open ";
    cases.push_back(c);
  }
  {
    Case c = Named("what an earlier run left");
    c.setUp = [](const TempDir& dir) {
      dir.WriteFile(".TSTHOST.LOG.arkivate", "not a journal");
      dir.WriteFile(".TSTHOST.LOG.arkivate-new", "half");
      dir.WriteFile(".TSTHOST.LOG.arkivate-old", kA);
      dir.WriteFile("LOGS/.arkivate.tmp", "half an archive");
    };
    c.lines = [](const TempDir& dir) -> std::vector<std::string> {
      return {"Earlier runs:  " + In(dir, ".TSTHOST.LOG.arkivate") +
                  ": a damaged journal; a run removes it (the archives may then hold some records "
                  "twice)\n"
                  "Earlier runs:  " +
                  In(dir, ".TSTHOST.LOG.arkivate-new") +
                  ": the journal's next version, half written; a run removes it\n"
                  "Earlier runs:  " +
                  In(dir, ".TSTHOST.LOG.arkivate-old") +
                  ": no journal describes it; a run leaves it where it is\n",
              "Earlier runs:  " + dir.Dos() + "\\LOGS\\\\.arkivate.tmp (" + dir.path() +
                  "/LOGS/.arkivate.tmp): an archive that a stopped run left unfinished; a run "
                  "removes it\n",
              kConverts};
    };
    cases.push_back(c);
  }
  return cases;
}

TEST(DryRun, ReportsWhatARunWouldDoAndChangesNothing) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.MakeDirectory("LOGS");
    if (c.config) dir.WriteFile("ARKIVATE.CFG", *c.config);
    if (c.log) dir.WriteFile("TSTHOST.LOG", *c.log);
    c.setUp(dir);
    SetTimesBack(dir.path());
    const Tree before = TreeOf(dir.path());
    const Outcome run = RunIn(dir, c.today, "--dry-run");
    EXPECT_EQ(TreeOf(dir.path()), before);
    std::size_t at = 0;
    for (const std::string& line : c.lines(dir)) {
      const auto found = run.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "wanted:\n" << line << "\nin:\n" << run.out;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

// A log kept by an earlier archive (KILL=YES, read-only then): only what was
// added since counts, as the next archive would hold only that.
TEST(DryRun, CountsOnlyWhatWasAddedSinceTheLastArchive) {
  TempDir dir;
  dir.MakeDirectory("LOGS");
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nKILL=YES\r\nDEL=SWITCH\r\n");
  dir.WriteFile("TSTHOST.LOG", kA + kSwitch);
  ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0444);
  ASSERT_EQ(RunIn(dir, "03-08-1997", "").status, kExitConversionFailed);
  ASSERT_TRUE(dir.Exists(".TSTHOST.LOG.arkivate"));
  ::chmod(dir.Host("TSTHOST.LOG").c_str(), 0644);

  // Nothing new: the run would have nothing to archive.
  Outcome run = RunIn(dir, "03-09-1997", "--dry-run");
  EXPECT_EQ(run.status, kExitConversionFailed);
  const std::string offset = std::to_string((kA + kSwitch).size());
  EXPECT_NE(run.out.find("Earlier runs:  " + In(dir, ".TSTHOST.LOG.arkivate") + ": bytes 0 to " +
                         offset + " of the log are archived and the log was kept\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Records:       none past byte " + offset), std::string::npos) << run.out;

  {
    std::FILE* log = std::fopen(dir.Host("TSTHOST.LOG").c_str(), "ab");
    std::fputs((kSwitch + kB + kB).c_str(), log);
    std::fclose(log);
  }
  SetTimesBack(dir.path());
  const Tree before = TreeOf(dir.path());
  run = RunIn(dir, "03-09-1997", "--dry-run");
  EXPECT_EQ(TreeOf(dir.path()), before);
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_NE(run.out.find("Records:       3 records past byte " + offset +
                         ", where the last archive ended: 1 dropped by the delete strings, 2 "
                         "archived\n"),
            std::string::npos)
      << run.out;
  // KILL=NO archives the whole log each time.
  dir.WriteFile("ARKIVATE.CFG", "ALL\r\nDEL=SWITCH\r\n");
  run = RunIn(dir, "03-09-1997", "--dry-run");
  EXPECT_NE(run.out.find("Records:       5 records: 2 dropped by the delete strings, 3 archived\n"),
            std::string::npos)
      << run.out;
}

// The configuration's warnings come as in any run; help with no
// configuration shows the built-in settings and writes nothing.
TEST(DryRun, WarningsComeAsInAnyRun) {
  TempDir dir;
  dir.MakeDirectory("LOGS");
  dir.WriteFile("ARKIVATE.CFG", "KIL=YES\r\n");
  const Outcome run = RunIn(dir, "03-09-1997", "--dry-run");
  EXPECT_EQ(run.err, "arkivate: " + dir.Dos() +
                         "\\ARKIVATE.CFG line 1: `KIL=YES` is not a setting and is skipped; did "
                         "you mean `KILL=YES`?\n");
  EXPECT_EQ(run.status, kExitOk);
}

}  // namespace
}  // namespace arkivate
