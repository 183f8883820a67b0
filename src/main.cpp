// arkivate: archives a packet-radio terminal's connection log once a day.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/program_flow.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  int status = arkivate::kExitFatal;
  try {
    const auto platform = arkivate::MakeHostPlatform(argc, argv);
    status = arkivate::RunProgram(*platform);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arkivate: %s\n", error.what());
  }
  // The reports are the run's answer: one that cannot be shown is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "arkivate: cannot write to standard output: %s\n", std::strerror(errno));
    if (status == arkivate::kExitOk) status = arkivate::kExitFatal;
  }
  return status;
}
