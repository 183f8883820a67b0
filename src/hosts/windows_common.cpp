/*
 * Turns Windows error numbers into the program's failure codes and messages, and reads a file's
 * identity from an open handle. The failing functions join the two views of one error: its code
 * for the program and its words for the reader.
 */
#include "hosts/windows_common.h"

#include "platform/shown_path.h"

namespace arkivate::windows {

FailureCode CodeForError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    // Errors not listed above end here, so a new one needs a case only if it deserves another
    // code.
    default:
      return kDeviceError;
  }
}

std::string Reason(DWORD error) {
  char text[512] = {};
  // No arguments are passed for placeholders in the system's text, so inserts must be ignored. On
  // failure `n` is 0 and the number is given instead, as in "error 1234".
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason(text, n);
  // System messages usually end in a full stop and a line end, which would break the one-line
  // diagnostic.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

std::string Shown(std::string_view path) { return PathBesideHost(path, {}); }

void FailWithError(DWORD error, Place place, const std::string& what, std::string_view path) {
  Fail(CodeForError(error), place, what + " " + Shown(path) + ": " + Reason(error));
}

void FailWithLastError(Place place, const std::string& what, std::string_view path) {
  // The error is read before Shown and Reason run, as calls within them may replace it. A caller
  // with cleanup to do first saves the error and uses FailWithError.
  FailWithError(::GetLastError(), place, what, path);
}

bool NamesNoFile(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

FileIdentity IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  FileIdentity id;
  if (::GetFileInformationByHandle(file, &info)) {
    id.device = info.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The FILETIME count as it stands, in steps of 100 nanoseconds since 1601: fit for comparing
    // with other values from here.
    id.modifiedNanoseconds = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
  }
  return id;
}

}  // namespace arkivate::windows
