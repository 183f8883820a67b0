// What the fuzz targets share: a file in memory that hands out its bytes in
// chunks of a chosen size, and a platform that only collects console bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "failure/failure.h"
#include "platform/platform.h"

namespace arkivate::fuzz {

// Lets a fuzz target run the readers and the console without real files: MemoryFile serves the
// input's bytes in short reads, ConsolePlatform collects what is printed, and Expect stops the
// process on a broken property. MemoryFile only views its bytes, so the caller must keep them
// alive as long as the file.
class MemoryFile : public InputFile {
 public:
  MemoryFile(std::string_view bytes, std::size_t chunk)
      : bytes_(bytes), chunk_(std::max<std::size_t>(chunk, 1)) {}
  std::size_t Read(char* buffer, std::size_t capacity) override {
    // Ten bytes in chunks of 4 come as 4, 4, 2 and then 0, the end. The constructor raises a chunk
    // of 0 to 1, since it would look like the end at once.
    const std::size_t n = std::min({capacity, chunk_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }
  void Seek(std::uint64_t offset) override {
    // Held to the size, so that the subtraction in Read cannot wrap; the comparison is made in 64
    // bits, before the cast could shorten the offset.
    at_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  }
  FileIdentity Identity() override { return FileIdentity{1, 1, bytes_.size(), 0}; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// Date and directory are constants, so the same input prints the same text on every run.
class ConsolePlatform : public Platform {
 public:
  std::string out;
  std::string TodayText() override { return "03-08-1997"; }
  std::string CurrentDirectoryText() override { return "C:\\TERM"; }
  std::string CommandTail() override { return ""; }
  void WriteConsole(std::string_view bytes) override { out.append(bytes); }
  std::unique_ptr<InputFile> OpenForReading(std::string_view) override { Refuse(); }
  std::unique_ptr<OutputFile> CreateArchive(std::string_view) override { Refuse(); }
  std::vector<std::string> MatchingNames(std::string_view) override { Refuse(); }
  std::optional<FileIdentity> Examine(std::string_view) override { Refuse(); }
  FileLink ExamineLink(std::string_view) override { Refuse(); }
  bool IsReadOnly(std::string_view) override { Refuse(); }
  OwnFile ReadOwnFile(std::string_view) override { Refuse(); }
  std::optional<std::string> RemoveName(std::string_view) override { Refuse(); }
  NameLook LookAtName(std::string_view) override { Refuse(); }
  std::vector<std::string> NamesBeginning(std::string_view) override { Refuse(); }
  std::string UnguessableText() override { Refuse(); }
  void ReplaceFile(std::string_view, std::string_view, std::string_view) override { Refuse(); }
  void AppendToFile(std::string_view, std::string_view) override { Refuse(); }
  std::unique_ptr<HeldFile> HoldFile(std::string_view) override { Refuse(); }
  std::unique_ptr<RunLock> LockRun(std::string_view) override { Refuse(); }

 protected:
  void WriteDiagnosticLine(Severity, std::string_view) override {}

 private:
  // Being noreturn, it lets the overrides above that promise a value end without a return
  // statement.
  [[noreturn]] static void Refuse() { Fail(kAccessDenied, Place::kPosixOpen, "no files here"); }
};

// Stops the target when a property does not hold.
inline void Expect(bool holds) {
  // A trap, unlike an exception, cannot be caught by the targets' own handlers for Failure.
  if (!holds) __builtin_trap();
}

}  // namespace arkivate::fuzz
