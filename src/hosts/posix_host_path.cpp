// The host path that an operator is shown for a DOS path, without changing
// anything and without failing.
#include "failure/failure.h"
#include "hosts/dos_path.h"
#include "hosts/posix_platform.h"

namespace arkivate {

std::string PosixPlatform::HostPath(std::string_view path) {
  try {
    const Resolved file = Resolve(path);
    const std::string& here = options_.workingDirectory;
    if (file.hostPath.starts_with('/')) return file.hostPath;
    if (file.hostPath == ".") return here;
    return (here == "/" ? "" : here) + "/" + file.hostPath;
  } catch (const Failure&) {
    // A directory of it is missing (or the drive is not C:): as written.
  }
  try {
    return JoinHostPath(HostPathParts(path, currentParts_));
  } catch (const Failure&) {
    return std::string(path);
  }
}

}  // namespace arkivate
