// The Platform of a POSIX host. Everything it needs from the process (the
// date, the working directory, the command tail, the output streams) is
// handed in, so tests run it on a temporary directory with a fixed date and
// captured output, without chdir.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/platform.h"

namespace arkivate {

struct HostOptions {
  std::string today;             // "MM-DD-YYYY"
  std::string workingDirectory;  // absolute host path
  std::string commandTail;
  std::function<void(std::string_view)> writeOut;
  std::function<void(std::string_view)> writeErr;  // one line, no line end
  // Archives are written unnamed (O_TMPFILE) where the file system allows;
  // false takes the hidden temporary name that other file systems get.
  bool unnamedArchives = true;
};

// The options of this process: the local date read now, getcwd, the
// arguments joined by single blanks, stdout and stderr.
HostOptions ProcessHostOptions(int argc, char** argv);

class PosixPlatform : public Platform {
 public:
  explicit PosixPlatform(HostOptions options);

  std::string TodayText() override { return options_.today; }
  std::string CurrentDirectoryText() override;
  std::string CommandTail() override { return options_.commandTail; }
  void WriteConsole(std::string_view bytes) override { options_.writeOut(bytes); }

  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override;
  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override;
  // Hidden files (names beginning with ".") are not reported.
  std::vector<std::string> MatchingNames(std::string_view pattern) override;
  void DeleteFile(std::string_view path) override;
  DeleteResult DeleteIfUnchanged(std::string_view path, const FileIdentity& expected) override;

  // The host path that a DOS path names: each part matched exactly or else
  // by the first case-insensitive match in byte order. A missing last part
  // keeps its name as written and sets `exists` false; a missing directory
  // fails with code 76.
  struct Resolved {
    std::string hostPath;
    bool exists = false;
  };
  Resolved Resolve(std::string_view dosPath) const;

 protected:
  void WriteDiagnosticLine(std::string_view line) override { options_.writeErr(line); }

 private:
  HostOptions options_;
  std::vector<std::string> currentParts_;
};

}  // namespace arkivate
