// How the built binary is started: the command line's switches, the long
// options, the dry run held against the run that follows, and stderr's
// levels when JOURNAL_STREAM says it is the journal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/end_to_end.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace arkivate::testing {
namespace {

TEST(EndToEnd, CommandLine) {
  struct Row {
    std::vector<std::string> arguments;
    const char* kind;  // "normal", "quiet" or "help"
  };
  const Row rows[] = {
      {{}, "normal"},
      {{"/Q"}, "quiet"},
      {{"Q"}, "quiet"},
      {{"q"}, "quiet"},
      {{"-Q"}, "quiet"},
      {{"XQ"}, "quiet"},
      {{"/H"}, "help"},
      {{"h"}, "help"},
      {{"/?"}, "help"},
      {{"?"}, "help"},
      {{"/Q", "/H"}, "help"},
      {{"/H", "/Q"}, "quiet"},
      {{"/QUIET"}, "normal"},
      {{"/HELP"}, "normal"},
      {{"/Q "}, "normal"},
      {{"some", "words"}, "normal"},
      // The Unix form: -q, -h and -? in either case, read by the word.
      {{"-q"}, "quiet"},
      {{"-Q "}, "quiet"},
      {{"-h"}, "help"},
      {{"-H"}, "help"},
      {{"-?"}, "help"},
      {{"/X"}, "normal"},
      {{"help"}, "normal"},
      {{"/Q", "-x"}, "normal"},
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

// The command lines we ship and show for cron and systemd, as written: the
// shell, not arkivate, takes any redirection off, so each must reach the
// program with Q as its last character and run quietly. (cmd's lines are
// run under wine by the Windows core cases.)
std::vector<std::string> ShippedCommands() {
  const auto slurp = [](const std::string& relative) {
    std::ifstream file(std::string(ARKIVATE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  };
  std::vector<std::string> commands;
  const std::regex cron(R"(^(?:[0-9*/,-]+ ){5}\s*(.*\barkivate\b.*)$)");
  for (const char* file : {"contrib/arkivate.crontab", "README.md", "docs/arkivate.1.in"}) {
    std::istringstream lines(slurp(file));
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (!line.starts_with('#') && std::regex_match(line, match, cron))
        commands.push_back(match[1]);
    }
  }
  std::istringstream unit(slurp("contrib/arkivate.service"));
  std::string directory, start;
  for (std::string line; std::getline(unit, line);) {
    if (line.starts_with("WorkingDirectory=")) directory = line.substr(17);
    if (line.starts_with("ExecStart=")) start = line.substr(10);
  }
  if (directory.starts_with("%h")) directory.replace(0, 2, "$HOME");
  if (start.starts_with("/usr/bin/")) start.erase(0, 9);
  commands.push_back("cd \"" + directory + "\" && " + start);
  return commands;
}

// `command` through /bin/sh, with HOME and PATH set and arkivate on PATH,
// on 9 March 1997 (not an archiving day under the built-in EVERY 7).
RunResult RunInShell(const std::string& command, const std::string& home, const std::string& bin) {
  TempDir scratch;
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(scratch.Host("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(scratch.Host("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::chdir("/") != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("JOURNAL_STREAM");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::setenv("DONT_FAKE_MONOTONIC", "1", 1);
    ::setenv("FAKETIME", "@1997-03-09 12:00:00", 1);
    ::setenv("LD_PRELOAD", ARKIVATE_FAKETIME_LIBRARY, 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wait = 0;
  ::waitpid(child, &wait, 0);
  return {scratch.ReadFile("out"), scratch.ReadFile("err"),
          WIFEXITED(wait) ? WEXITSTATUS(wait) : -1};
}

TEST(EndToEnd, TheShippedCommandLinesAreQuiet) {
  TempDir bin;
  ASSERT_EQ(::symlink(ARKIVATE_BINARY, bin.Host("arkivate").c_str()), 0);
  const std::vector<std::string> commands = ShippedCommands();
  // The crontab, the README's and the manual page's cron lines, the unit.
  ASSERT_GE(commands.size(), 4u);
  for (std::string command : commands) {
    SCOPED_TRACE(command);
    TempDir home;
    home.MakeDirectory("term");
    // Not an archiving day: a quiet run says nothing, any other says so.
    home.WriteFile("term/ARKIVATE.CFG", "");
    for (const std::string example : {"/home/ham/term", "$HOME/term"}) {
      if (const auto at = command.find(example); at != std::string::npos)
        command.replace(at, example.size(), home.Host("term"));
    }
    const RunResult quiet = RunInShell(command, home.path(), bin.path());
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);
    // The same line without its option reaches the program: not selected.
    ASSERT_TRUE(command.ends_with(" /Q"));
    const RunResult shown =
        RunInShell(command.substr(0, command.size() - 3), home.path(), bin.path());
    EXPECT_EQ(shown.out, kNotSelected);
    EXPECT_EQ(shown.status, 0);
  }
}

const std::string kLongOptions =
    " Long options, each on its own:\n"
    "   --help     this report; nothing else is done\n"
    "   --version  the version and the licence\n"
    "   --dry-run  what a run would do now, changing nothing\n"
    "   --verify   every listed archive checked against LOGS\\.arkivate.sha256;\n"
    "              exit 1 when one is changed or missing (/Q: problems only)\n\n";
const std::string kUsageLine =
    "usage: arkivate [/Q | -q | /H | -h | /? | -? | --help | --version | --dry-run | --verify "
    "[/Q]]";

// Long options, and any tail whose first word begins with "-", are read
// before the configuration: on an archiving day with KILL=YES, none of them
// converts or deletes, and none writes the default file. Every other
// argument keeps its meaning (see CommandLine).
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
  const std::string noConfig =
      "<NOTE>arkivate: DIR\\ARKIVATE.CFG (HOST/ARKIVATE.CFG) cannot be opened, so the settings "
      "shown are the "
      "built-in ones; a run without a long option writes them there as the default file\n";
  const Row rows[] = {
      {{"--help"}, true, help, "", 0},
      {{"--HELP"}, true, help, "", 0},
      {{"--help"}, false, help, noConfig, 0},
      {{"--version"}, true, [&](const std::string&) { return version; }, "", 0},
      {{"--version"}, false, [&](const std::string&) { return version; }, "", 0},
      {{"--bogus"},
       true,
       none,
       "arkivate: unknown option --bogus (did you mean --help?); " + kUsageLine + "\n",
       2},
      {{"--bogus"},
       false,
       none,
       "arkivate: unknown option --bogus (did you mean --help?); " + kUsageLine + "\n",
       2},
      {{"--"},
       false,
       none,
       "arkivate: unknown option -- (did you mean --help?); " + kUsageLine + "\n",
       2},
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
      {{"-dry-run"},
       true,
       none,
       "arkivate: unknown option -dry-run (did you mean --dry-run?); " + kUsageLine + "\n",
       2},
      {{"-dry-run"},
       false,
       none,
       "arkivate: unknown option -dry-run (did you mean --dry-run?); " + kUsageLine + "\n",
       2},
      {{"-n"},
       true,
       none,
       "arkivate: unknown option -n (did you mean --dry-run?); " + kUsageLine + "\n",
       2},
      {{"-x"},
       true,
       none,
       "arkivate: unknown option -x (did you mean -h?); " + kUsageLine + "\n",
       2},
      {{"-Q", "/H"},
       true,
       none,
       "arkivate: -Q takes no other argument beside it; " + kUsageLine + "\n",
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
      same.WriteFile("ARKIVATE.CFG", row.config ? config : "");
      const std::string usage =
          InDirectory(RunArkivate(same.path(), "1997-03-08", {"/H"}).out, same, dir);
      const RunResult result = RunArkivate(dir.path(), "1997-03-08", row.arguments, journal);
      EXPECT_EQ(result.out, row.out(usage));
      std::string err = row.err;
      const bool levels = journal == JournalStream::kStandardError;
      if (!err.empty() && err.find("<NOTE>") == std::string::npos) {
        err.insert(0, levels ? "<3>" : "");
      }
      if (const auto at = err.find("<NOTE>"); at != std::string::npos)
        err.replace(at, 6, levels ? "<6>" : "");
      if (const auto at = err.find("DIR"); at != std::string::npos) err.replace(at, 3, dir.Dos());
      if (const auto at = err.find("HOST"); at != std::string::npos) err.replace(at, 4, dir.path());
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(result.status, row.status);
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
  for (++at; at < report.size();) {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    if (at != report.find("Console:", at) && line.compare(0, 15, std::string(15, ' ')) != 0) break;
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
  const std::string logs =
      dir.Dos() + "\\LOGS\\\\19970307.LOG (" + dir.path() + "/LOGS/19970307.LOG)";
  for (const std::string& line :
       {std::string("Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: "
                    "01,08,15,22,29)\n"),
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
  EXPECT_EQ(ShownConsole(dry.out), run.out) << dry.out;
  EXPECT_EQ(dir.List(), "ARKIVATE.CFG LOGS");
  // And once it is done, a dry run says so; on a day that fails, the run's
  // exit status and one stderr line saying why.
  const RunResult again = RunArkivate(dir.path(), "1997-03-08", {"--dry-run"});
  EXPECT_NE(
      again.out.find("| " + std::string(" ** Process Cancelled - File Previously Converted **")),
      std::string::npos)
      << again.out;
  const RunResult failing = RunArkivate(dir.path(), "1997-03-15", {"--dry-run"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(
      failing.err.rfind("arkivate: a run would fail (exit status 1): cannot open " + dir.Dos(), 0),
      0u)
      << failing.err;
}

// The dry run's report says what the run does with what an earlier run
// left, and the log as the run finds it: an archive under its temporary
// name waits for a day that archives; a missing log is said so.
TEST(EndToEnd, ADryRunSaysWhatTheRunDoesWithWhatWasLeft) {
  struct Row {
    const char* name;
    const char* config;
    const char* date;
    bool log;
    int status;
    std::vector<std::string> lines;  // each to its line end
    const char* left;                // what the run leaves in LOGS
  };
  const Row rows[] = {
      {"not an archiving day",
       "DAYS=01\r\n",
       "1997-03-08",
       true,
       0,
       {"Today:         03-08-1997 (1997-03-08) is not an archiving day (DAYS=01)",
        "Earlier runs:  an archive a stopped run left under its temporary name; the run leaves "
        "it as it is",
        "Changes:       none"},
       ".arkivate.tmp"},
      {"an archiving day",
       "ALL\r\n",
       "1997-03-08",
       true,
       0,
       {"Today:         03-08-1997 (1997-03-08) is an archiving day (ALL)",
        "Earlier runs:  an archive a stopped run left under its temporary name; the run removes "
        "it"},
       ".arkivate.sha256 19970307.LOG"},
      {"an archiving day with no log",
       "EVERY 7\r\n",
       "1997-03-08",
       false,
       1,
       {"Today:         03-08-1997 (1997-03-08) is an archiving day (EVERY 7: 01,08,15,22,29)",
        "               not there: nothing is archived",
        "Outcome:       exit status 1: a run would fail"},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.WriteFile("ARKIVATE.CFG", row.config);
    if (row.log) dir.WriteFile("TSTHOST.LOG", kLog);
    dir.MakeDirectory("LOGS");
    dir.WriteFile("LOGS/.arkivate.tmp", "half an archive");
    const RunResult dry = RunArkivate(dir.path(), row.date, {"--dry-run"});
    EXPECT_EQ(dry.status, row.status) << dry.err;
    for (const std::string& line : row.lines) {
      EXPECT_NE(dry.out.find(line + "\n"), std::string::npos) << line << "\nnot in\n" << dry.out;
    }
    const RunResult run = RunArkivate(dir.path(), row.date);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_EQ(dir.List("LOGS"), row.left);
  }
}

// Where stderr is the journal (JOURNAL_STREAM names its device and inode),
// each line begins with its level; never otherwise.
TEST(EndToEnd, JournalLevels) {
  struct Row {
    const char* name;
    const char* config;
    bool log;
    int status;
    std::vector<std::string> levels;  // of the stderr lines, in order
  };
  const Row rows[] = {
      {"a failure", "ALL\r\n", false, 1, {"<3>"}},
      {"a warning, then a failure", "KIL=YES\r\nALL\r\n", false, 1, {"<4>", "<3>"}},
      {"a kept log", "ALL\r\nKILL=YES\r\n", true, 0, {"<4>"}},
      {"nothing to say", "ALL\r\n", true, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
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
      ASSERT_EQ(lines.size(), row.levels.size()) << result.err;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix =
            journal == JournalStream::kStandardError ? row.levels[i] : std::string();
        EXPECT_EQ(lines[i].rfind(prefix + "arkivate: ", 0), 0u) << lines[i];
      }
    }
  }
}

}  // namespace
}  // namespace arkivate::testing
