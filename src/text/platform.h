// The one door to the host. RunProgram and everything below it reach the
// clock, the directory, the command line, the console and the files only
// through this interface; paths are DOS-style texts ("C:\TERM\TSTHOST.LOG",
// "LOGS\19970314.LOG"), and the host implementation maps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_parts.h"

namespace arkivate {

// What a file was when it had been read to its end, so that it is deleted
// only if it is still exactly that file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  // Where the last line read with its line end ended: a last line without
  // one may be a record still being written.
  std::uint64_t linesEnd = 0;
};

// A regular file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the physical end. Raises the
  // host error as a Failure.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
  // Reading goes on from `offset` bytes into the file.
  virtual void Seek(std::uint64_t offset) = 0;
  // The file as it stands now.
  virtual FileIdentity Identity() = 0;

  // Up to `capacity` bytes from `offset` on; 0 at the physical end. Raises
  // the host error as a Failure. Where ConcurrentReaders() is above 1 it
  // may be called from that many threads at once and leaves the position of
  // Read alone; the fallback here seeks and reads, for one thread.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) {
    Seek(offset);
    return Read(buffer, capacity);
  }
  // How many threads may read the file with ReadAt at once, and are worth
  // it: the processors this process may run on. 1: one thread only.
  virtual unsigned ConcurrentReaders() { return 1; }
};

enum class FinishResult { kDone, kNameTaken };

enum class DeleteResult {
  kDeleted,
  kChanged,  // replaced, grown or gone since it was read: kept
  kInUse,    // another program still has it open, and may write to it: kept
};

// A file being written. Bytes reach the host in the order written; Finish
// makes the file complete under its name.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // kNameTaken only for an archive whose name another writer took first.
  virtual FinishResult Finish() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // "MM-DD-YYYY" of the local date, read once when the run began.
  virtual std::string TodayText() = 0;
  // "C:\TERM", or "C:\" for a root directory.
  virtual std::string CurrentDirectoryText() = 0;
  // The text typed after the program name, as the host hands it over.
  virtual std::string CommandTail() = 0;

  // Console bytes, already in the console's own encoding.
  virtual void WriteConsole(std::string_view bytes) = 0;
  // One diagnostic line, without its line end. Control bytes in it (a name
  // or value may hold a line feed) are shown escaped, so that a diagnostic
  // is always exactly one line for cron mail and log readers.
  void WriteDiagnostic(std::string_view line) { WriteDiagnosticLine(EscapeControlBytes(line)); }

  virtual std::unique_ptr<InputFile> OpenForReading(std::string_view path) = 0;
  // A file that appears under its name complete or not at all, as an archive
  // and the default configuration must: nothing is visible under `path`
  // until Finish, which never replaces an existing file (kNameTaken).
  // Destroying it unfinished leaves nothing behind.
  virtual std::unique_ptr<OutputFile> CreateArchive(std::string_view path) = 0;

  // Names (upper case, no directory) of the regular files that match the
  // pattern, in byte order. Code 76 when a directory of the pattern is missing.
  virtual std::vector<std::string> MatchingNames(std::string_view pattern) = 0;
  // Deletes exactly the file named by `path`, no wildcards.
  virtual void DeleteFile(std::string_view path) = 0;
  // Deletes the file only if it is still the one described by `expected`
  // and no other program has it open; otherwise keeps it and says why.
  virtual DeleteResult DeleteIfUnchanged(std::string_view path, const FileIdentity& expected) = 0;

 protected:
  // Writes a line that holds no control byte, and its line end.
  virtual void WriteDiagnosticLine(std::string_view line) = 0;
};

}  // namespace arkivate
