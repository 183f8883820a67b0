// arkivate: archives a packet-radio terminal's connection log once a day.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/dry_run.h"
#include "app/program_flow.h"
#include "hosts/host_platform.h"

int main(int argc, char** argv) {
  int status = arkivate::kExitFatal;
  std::unique_ptr<arkivate::Host> platform;
  // Through the platform where there is one, so that the line carries its
  // level where stderr is the journal.
  const auto fail = [&](const std::string& line) {
    if (platform) {
      platform->WriteDiagnostic(arkivate::Severity::kFailure, line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };
  try {
    platform = arkivate::MakeHostPlatform(argc, argv);
    // The dry run is the run itself on a host that keeps its changes.
    const arkivate::LongOptionRequest longOption = arkivate::LongOptionOf(*platform);
    status = longOption.option == arkivate::LongOption::kDryRun
                 ? arkivate::DryRun(*platform)
                 : arkivate::RunProgram(*platform, *platform, longOption).status;
  } catch (const std::exception& error) {
    fail(std::string("arkivate: ") + error.what());
  }
  // The reports are the run's answer: one that cannot be shown is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(std::string("arkivate: cannot write to standard output: ") + std::strerror(errno));
    if (status == arkivate::kExitOk) status = arkivate::kExitFatal;
  }
  return status;
}
