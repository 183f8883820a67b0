// arkivate: archives a packet-radio terminal's connection log once a day.
#include <cstdio>
#include <exception>

#include "app/program_flow.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  int status = arkivate::kExitFatal;
  try {
    arkivate::PosixPlatform platform(arkivate::ProcessHostOptions(argc, argv));
    status = arkivate::RunProgram(platform);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "arkivate: %s\n", error.what());
  }
  if (std::fflush(stdout) != 0 && status == arkivate::kExitOk) status = arkivate::kExitFatal;
  return status;
}
