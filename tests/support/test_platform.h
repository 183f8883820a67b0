// A real host platform on a temporary directory, with a fixed date, a given
// command tail and captured output, for tests that run inside the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/posix_platform.h"
#include "platform/forwarding_host.h"
#include "support/temp_dir.h"

namespace arkivate::testing {

// A held file that hands every call to the one it wraps, so that a test's
// host overrides only the call it makes go otherwise.
class PassingHeldFile : public HeldFile {
 public:
  explicit PassingHeldFile(std::unique_ptr<HeldFile> held) : held_(std::move(held)) {}
  bool Alone() override { return held_->Alone(); }
  FileIdentity Identity() override { return held_->Identity(); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    return held_->ReadAt(offset, buffer, capacity);
  }
  bool MoveTo(std::string_view path) override { return held_->MoveTo(path); }
  void Remove() override { held_->Remove(); }
  bool LetWaitersThrough() override { return held_->LetWaitersThrough(); }
  void RaiseHostError() override { held_->RaiseHostError(); }

 private:
  std::unique_ptr<HeldFile> held_;
};

// Owns the POSIX host it forwards to, made from HostOptions as a
// PosixPlatform is: a test's host derives from it and overrides only the
// calls it changes, calling OverPosixHost::Call for the host's own answer.
class PosixHostHolder {
 protected:
  explicit PosixHostHolder(HostOptions options) : posix_(std::move(options)) {}
  PosixPlatform posix_;
};

class OverPosixHost : private PosixHostHolder, public ForwardingHost {
 public:
  explicit OverPosixHost(HostOptions options)
      : PosixHostHolder(std::move(options)), ForwardingHost(posix_) {}
};

struct TestHost {
  explicit TestHost(std::string today = "03-15-1997", std::string commandTail = "",
                    bool unnamedArchives = true);

  TempDir dir;
  std::string out;
  std::string err;
  // Runs just before an archive of this host gets its name, where a kill
  // finds every byte written and nothing named; a failure it raises stops
  // the naming.
  std::function<void()> beforeArchiveNamed;
  std::unique_ptr<Host> platform;
};

}  // namespace arkivate::testing
