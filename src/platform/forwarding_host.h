// A host that hands every call to another: a test host or a fault injector
// derives from it and overrides only the call it changes, the rest going to
// the real host unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace arkivate {

// Only calls made through this object meet an override. When the target calls one of its own
// methods, it gets its own version, not the derived class's.
class ForwardingHost : public Host {
 public:
  // Keeps a reference and owns nothing, so the target must outlive this object.
  explicit ForwardingHost(Host& target) : target_(target) {}

  std::string TodayText() override { return target_.TodayText(); }
  std::string CurrentDirectoryText() override { return target_.CurrentDirectoryText(); }
  std::string CommandTail() override { return target_.CommandTail(); }
  void WriteConsole(std::string_view bytes) override { target_.WriteConsole(bytes); }

  // The file returned is the target's own, so a derived class that wants to change single reads
  // has to wrap it.
  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override {
    return target_.OpenForReading(path);
  }
  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    return target_.CreateArchive(path);
  }
  std::vector<std::string> MatchingNames(std::string_view pattern) override {
    return target_.MatchingNames(pattern);
  }
  std::optional<FileIdentity> Examine(std::string_view path) override {
    return target_.Examine(path);
  }
  FileLink ExamineLink(std::string_view path) override { return target_.ExamineLink(path); }
  bool IsReadOnly(std::string_view path) override { return target_.IsReadOnly(path); }
  // The one forwarded call that has a fallback in its base class: without this line the code would
  // still compile, but the path would come back as written instead of as the target names it.
  std::string HostPath(std::string_view path) override { return target_.HostPath(path); }
  OwnFile ReadOwnFile(std::string_view path) override { return target_.ReadOwnFile(path); }
  std::optional<std::string> RemoveName(std::string_view path) override {
    return target_.RemoveName(path);
  }
  std::optional<std::string> WhyUnsafeDirectory(std::string_view directory) override {
    return target_.WhyUnsafeDirectory(directory);
  }
  NameLook LookAtName(std::string_view path) override { return target_.LookAtName(path); }
  std::vector<std::string> NamesBeginning(std::string_view prefix) override {
    return target_.NamesBeginning(prefix);
  }
  std::string UnguessableText() override { return target_.UnguessableText(); }
  void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                   std::string_view bytes) override {
    target_.ReplaceFile(path, temporaryPath, bytes);
  }
  void AppendToFile(std::string_view path, std::string_view bytes) override {
    target_.AppendToFile(path, bytes);
  }
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    return target_.HoldFile(path);
  }
  // The caller owns the target's lock, and destroying it ends the turn.
  std::unique_ptr<RunLock> LockRun(std::string_view path) override { return target_.LockRun(path); }

  // An override of CreateArchive, ReplaceFile or AppendToFile does not change this answer. A
  // derived class that makes one of them fail must override this too if a dry run is to fail
  // likewise.
  void CheckChange(ChangeKind kind, std::string_view path) override {
    target_.CheckChange(kind, path);
  }
  TurnLook LookAtTurn(std::string_view path) override { return target_.LookAtTurn(path); }
  std::optional<std::string> WhyNameCannotGo(std::string_view path) override {
    return target_.WhyNameCannotGo(path);
  }
  std::optional<std::string> WhyNameCannotBeMade(std::string_view path) override {
    return target_.WhyNameCannotBeMade(path);
  }
  std::string WordsFor(NameError error) override { return target_.WordsFor(error); }

 protected:
  // Lets an override reach the real host; calling the same method on itself would only come back
  // to the override.
  Host& target() { return target_; }
  // Already one line: the target's escaping finds nothing more to escape.
  void WriteDiagnosticLine(Severity severity, std::string_view line) override {
    // The target's WriteDiagnosticLine is protected and cannot be called from here, so the line
    // takes the public way and is escaped twice. Backslashes are left alone, so a line feed
    // already shown as \n stays as it is.
    target_.WriteDiagnostic(severity, line);
  }

 private:
  Host& target_;
};

}  // namespace arkivate
