/*
 * Gives tests an in-process host over a temporary directory, gathering its output in strings.
 * Archives it creates come wrapped, so that finishing one first runs the test's hook, which passes
 * by reference from TestHost through the platform to the archive.
 */
#include "support/test_platform.h"

namespace arkivate::testing {
namespace {

// The tests hold leases as a run does, without the run's main.
[[maybe_unused]] const bool kLeaseBreaksIgnored = (IgnoreLeaseBreaks(), true);

// The host's archive, with the test's hook before its naming.
class WatchedArchive : public OutputFile {
 public:
  WatchedArchive(std::unique_ptr<OutputFile> file, const std::function<void()>& hook)
      : file_(std::move(file)), hook_(hook) {}
  void Write(std::string_view bytes) override { file_->Write(bytes); }
  FinishResult Finish() override {
    // Calling an empty std::function throws, so an unset hook is skipped.
    if (hook_) hook_();
    return file_->Finish();
  }
  std::optional<FileIdentity> Identity() override { return file_->Identity(); }

 private:
  std::unique_ptr<OutputFile> file_;
  // A reference, so a hook set after the archive was created still runs.
  const std::function<void()>& hook_;
};

class WatchedPlatform : public OverPosixHost {
 public:
  WatchedPlatform(HostOptions options, const std::function<void()>& hook)
      : OverPosixHost(std::move(options)), hook_(hook) {}
  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    return std::make_unique<WatchedArchive>(OverPosixHost::CreateArchive(path), hook_);
  }

 private:
  const std::function<void()>& hook_;
};

}  // namespace

TestHost::TestHost(std::string today, std::string commandTail, bool unnamedArchives) {
  HostOptions options;
  options.unnamedArchives = unnamedArchives;
  options.today = std::move(today);
  options.workingDirectory = dir.path();
  options.commandTail = std::move(commandTail);
  options.writeOut = [this](std::string_view bytes) { out.append(bytes); };
  // Each call ends its line: "a" then "b" leaves "a\nb\n" in err.
  options.writeErr = [this](std::string_view line) {
    err.append(line);
    err.push_back('\n');
  };
  // Declared last in TestHost, the platform is destroyed before the strings and hook it refers to.
  platform = std::make_unique<WatchedPlatform>(std::move(options), beforeArchiveNamed);
}

}  // namespace arkivate::testing
