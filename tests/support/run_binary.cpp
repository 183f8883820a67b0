/*
 * Forks a child that runs the binary with its output sent to files in a scratch directory, waits
 * for it to end, then reads the files back. With files instead of pipes, the parent need not drain
 * output while the child runs, however much it prints. The directory and environment are changed
 * in the child alone, so the test process keeps its own.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace arkivate::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

RunResult RunArkivate(const std::string& directory, const std::string& date,
                      const std::vector<std::string>& arguments, JournalStream journal) {
  char scratch[] = "/tmp/arkivate-run-XXXXXX";
  if (!::mkdtemp(scratch)) throw std::runtime_error("mkdtemp failed");
  const std::string outPath = std::string(scratch) + "/out";
  const std::string errPath = std::string(scratch) + "/err";

  // libfaketime preloaded rather than its wrapper, which keeps a semaphore
  // per process id that a killed wrapper leaves behind for a later one.
  std::vector<std::string> argv = {ARKIVATE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These pointers aim into argv's strings, so argv must stay unchanged until the exec; execv
  // needs the closing null.
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. A failed
    // setup shows up as status 126, a failed exec as 127.
    if (out < 0 || err < 0 || in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("JOURNAL_STREAM");  // the tests' own, when they run under systemd
    if (journal != JournalStream::kUnset) {
      struct stat st;
      // Descriptors 1 and 2 are already the capture files here, so the numbers match what the
      // binary sees; kAnotherFile uses those of stdout.
      if (::fstat(journal == JournalStream::kStandardError ? 2 : 1, &st) != 0) ::_exit(126);
      ::setenv("JOURNAL_STREAM",
               (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
    }
    ::setenv("TZ", "UTC", 1);
    ::setenv("DONT_FAKE_MONOTONIC", "1", 1);
    ::setenv("FAKETIME", ("@" + date + " 12:00:00").c_str(), 1);
    ::setenv("LD_PRELOAD", ARKIVATE_FAKETIME_LIBRARY, 1);
    ::execv(ARKIVATE_BINARY, args.data());
    ::_exit(127);
  }
  int wait = 0;
  ::waitpid(child, &wait, 0);
  RunResult result;
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  std::filesystem::remove_all(scratch);
  return result;
}

}  // namespace arkivate::testing
