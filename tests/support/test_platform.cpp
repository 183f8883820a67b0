/*
 * Builds a PosixPlatform on the temporary directory; its callbacks hold this and append to out and
 * err, so the TestHost must stay in place while the platform is used.
 */
#include "support/test_platform.h"

namespace arkivate::testing {

TestHost::TestHost(std::string today, std::string commandTail, bool unnamedArchives) {
  HostOptions options;
  options.unnamedArchives = unnamedArchives;
  options.today = std::move(today);
  options.workingDirectory = dir.path();
  options.commandTail = std::move(commandTail);
  options.writeOut = [this](std::string_view bytes) { out.append(bytes); };
  options.writeErr = [this](std::string_view line) {
    err.append(line);
    err.push_back('\n');
  };
  platform = std::make_unique<PosixPlatform>(std::move(options));
}

}  // namespace arkivate::testing
