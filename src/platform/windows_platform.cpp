// The Platform of a Windows host, where DOS paths are the host's own: drive
// letters, backslashes and names that match without regard to case.
#include <windows.h>
// The Win32 names that would otherwise rename the Platform's own functions.
#undef DeleteFile
#undef WriteConsole

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "text/directory.h"
#include "text/failure.h"

namespace arkivate {
namespace {

// Passed to Fail beside the code to tell which operation failed. Seeking counts as reading, and
// flushing and closing an archive count as writing.
constexpr int kPlaceOpen = 62;
constexpr int kPlaceRead = 63;
constexpr int kPlaceCreate = 64;
constexpr int kPlaceWrite = 65;
constexpr int kPlaceCommit = 66;
constexpr int kPlaceList = 67;
constexpr int kPlaceDelete = 68;

// Folds many Win32 errors into few codes. A sharing violation and an existing name both become
// kAccessDenied, so callers that must tell them apart, such as DeleteIfUnchanged and Finish, look
// at the raw error first.
int CodeForError(DWORD error) {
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
    default:
      return kDeviceError;
  }
}

// Strips the line end and full stop of the system's message, so that it can end a longer line.
// Without a message n is 0, and error 5 would read "error 5".
std::string Reason(DWORD error) {
  char text[512] = {};
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments
  // are passed for them.
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason(text, n);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

[[noreturn]] void FailWithError(DWORD error, int place, const std::string& what,
                                std::string_view path) {
  Fail(CodeForError(error), place, what + " " + std::string(path) + ": " + Reason(error));
}

// Call it directly after the failed Win32 call, because another call in between may overwrite the
// last error. Where there is one, save the error and use FailWithError.
[[noreturn]] void FailWithLastError(int place, const std::string& what, std::string_view path) {
  FailWithError(::GetLastError(), place, what, path);
}

FileIdentity IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  FileIdentity id;
  if (::GetFileInformationByHandle(file, &info)) {
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // The API hands out 64-bit values in two halves: a high half of 1 and a low half of 5 make
    // 4294967301 bytes.
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The raw FILETIME count, in steps of 100 nanoseconds. DeleteIfUnchanged compares it only for
    // equality, so its unit does not matter there.
    id.modifiedNanoseconds = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
  }
  return id;
}

void WriteAll(HANDLE file, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so a call gets at most 1 GiB; 2.5 GiB need at least three
    // rounds.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      FailWithLastError(kPlaceWrite, "cannot write", path);
    }
    // A call that succeeds without writing anything would keep this loop running forever, so it is
    // reported as a full disk.
    if (written == 0) FailWithError(ERROR_DISK_FULL, kPlaceWrite, "cannot write", path);
    bytes.remove_prefix(written);
  }
}

// Owns the handle and closes it when destroyed; the path serves only the failure texts.
class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
  ~WindowsInputFile() override { ::CloseHandle(file_); }
  // Makes a single ReadFile call, so it may return less than `capacity`, and never more than 1
  // GiB. For a capacity above 0, a result of 0 means the end of the file.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!::ReadFile(file_, buffer, chunk, &got, nullptr))
      FailWithLastError(kPlaceRead, "cannot read", path_);
    return got;
  }
  void Seek(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
      FailWithLastError(kPlaceRead, "cannot read", path_);
  }
  FileIdentity Identity() override { return IdentityOf(file_); }

 private:
  HANDLE file_;
  std::string path_;
};

// An archive: written under a hidden temporary name in its directory,
// flushed, then moved to its name, which a move never takes from an existing
// file. Abandoned, the temporary file is deleted.
class WindowsArchiveFile : public OutputFile {
 public:
  WindowsArchiveFile(HANDLE file, std::string temporary, std::string path)
      : file_(file), temporary_(std::move(temporary)), path_(std::move(path)) {}
  // Works from two marks that Finish leaves: file_ is invalid once closed, temporary_ is empty
  // once moved. The handle must go first, because CreateArchive opened the file without sharing
  // and it cannot be deleted while open.
  ~WindowsArchiveFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!temporary_.empty()) ::DeleteFileA(temporary_.c_str());
  }
  void Write(std::string_view bytes) override { WriteAll(file_, bytes, path_); }
  // The order matters: flushing puts the bytes on disk before the name appears, and the unshared
  // file cannot be moved until its handle is closed. It may be called once, since the handle is
  // gone afterwards.
  FinishResult Finish() override {
    if (!::FlushFileBuffers(file_)) FailWithLastError(kPlaceWrite, "cannot write", path_);
    const HANDLE file = file_;
    // Marked as closed before the call, so that the destructor does not close the handle again if
    // the failure below throws.
    file_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(file)) FailWithLastError(kPlaceWrite, "cannot write", path_);
    // Without MOVEFILE_REPLACE_EXISTING the move itself fails on an existing name, which leaves no
    // gap between a check and the move.
    if (!::MoveFileExA(temporary_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        // A directory gives the same errors as a file, so the attributes decide: a directory is a
        // failure, a file an ordinary result. If they cannot be read, the name counts as taken.
        const DWORD attributes = ::GetFileAttributesA(path_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          Fail(kAccessDenied, kPlaceCommit,
               "cannot create " + path_ + ": a directory has its name");
        }
        // temporary_ stays set here, so the destructor deletes the temporary file.
        return FinishResult::kNameTaken;
      }
      FailWithError(error, kPlaceCommit, "cannot create", path_);
    }
    // Cleared only after the move has succeeded; from here on the destructor has nothing to
    // delete.
    temporary_.clear();
    return FinishResult::kDone;
  }

 private:
  HANDLE file_;
  std::string temporary_;
  std::string path_;
};

// The date, directory and tail are fixed when the object is made, so a run that passes midnight
// keeps the date it began with.
class WindowsPlatform : public Platform {
 public:
  WindowsPlatform(std::string today, std::string directory, std::string tail)
      : today_(std::move(today)), directory_(std::move(directory)), tail_(std::move(tail)) {}

  std::string TodayText() override { return today_; }
  std::string CurrentDirectoryText() override { return directory_; }
  std::string CommandTail() override { return tail_; }
  void WriteConsole(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }

  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override {
    const std::string name(path);
    // Sharing for writing lets a log be read while another program has it open to write. Deletion
    // is not shared, so the file cannot be deleted or renamed while this handle is open.
    const HANDLE file =
        ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) FailWithLastError(kPlaceOpen, "cannot open", path);
    // CreateFileA also opens consoles, pipes and devices such as NUL; these are turned away here.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
      ::CloseHandle(file);
      Fail(kAccessDenied, kPlaceOpen, "cannot open " + name + ": not a regular file");
    }
    return std::make_unique<WindowsInputFile>(file, name);
  }

  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    const std::string directory(SplitLastPart(path).directory);
    const std::string name(SplitLastPart(path).name);
    // Looked at early, because otherwise the directory would only be noticed in Finish, after all
    // the bytes were written. Finish looks again, as one may appear meanwhile.
    const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail(kAccessDenied, kPlaceCreate,
           "cannot create " + std::string(path) + ": a directory has its name");
    }
    for (int attempt = 0;; ++attempt) {
      // For LOGS\19970314.LOG in process 1234, the first try is
      // LOGS\.19970314.LOG.arkivate-1234-0.tmp. The process number keeps parallel runs apart, and
      // staying in the same directory keeps the later move on one volume.
      const std::string temporary = directory + "." + name + ".arkivate-" +
                                    std::to_string(::GetCurrentProcessId()) + "-" +
                                    std::to_string(attempt) + ".tmp";
      // CREATE_NEW fails on an existing file instead of opening it, so a file left by another run
      // is never overwritten.
      const HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        return std::make_unique<WindowsArchiveFile>(file, temporary, std::string(path));
      }
      const DWORD error = ::GetLastError();
      // Only a name already in use leads to another attempt, and after attempts 0 to 100 that
      // fails too.
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
        FailWithError(error, kPlaceCreate, "cannot create", path);
      }
    }
  }

  // Returns bare names, in upper case and byte order. No match gives an empty list, while a
  // missing directory is a failure.
  std::vector<std::string> MatchingNames(std::string_view pattern) override {
    const std::string directory(SplitLastPart(pattern).directory);
    const std::string name(SplitLastPart(pattern).name);
    // Windows matches "*.*" with names that have no dot as well, so a pattern without a last part
    // lists the whole directory.
    const std::string search = directory + (name.empty() ? "*.*" : name);
    WIN32_FIND_DATAA found;
    const HANDLE find = ::FindFirstFileA(search.c_str(), &found);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return names;
      FailWithError(error, kPlaceList, "cannot search", pattern);
    }
    // Ordinary files only: no directories, hidden or system files.
    constexpr DWORD kNotOrdinary =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // FindFirstFileA has already filled in the first entry, so it is handled before asking for the
    // next.
    do {
      if (!(found.dwFileAttributes & kNotOrdinary))
        names.push_back(AsciiUpperCase(found.cFileName));
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Deletes without comparing any identity, and a missing file is a failure.
  void DeleteFile(std::string_view path) override {
    if (!::DeleteFileA(std::string(path).c_str()))
      FailWithLastError(kPlaceDelete, "cannot delete", path);
  }

  DeleteResult DeleteIfUnchanged(std::string_view path, const FileIdentity& expected) override {
    // Opened without sharing for writing: it cannot be opened while another
    // program writes to it, and nobody can open it to write while we hold it.
    const std::string name(path);
    // DELETE access is what allows the deletion through this handle below. Checking and deleting
    // through one handle means that both concern the same file, even if the path changes
    // meanwhile.
    const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // An open WindowsInputFile leads here as well, since it does not share deletion.
      if (error == ERROR_SHARING_VIOLATION) return DeleteResult::kInUse;
      // A file that has vanished is no longer the one that was read.
      if (error == ERROR_FILE_NOT_FOUND) return DeleteResult::kChanged;
      FailWithError(error, kPlaceDelete, "cannot delete", path);
    }
    const FileIdentity now = IdentityOf(file);
    if (now.device != expected.device || now.inode != expected.inode || now.size != expected.size ||
        now.modifiedNanoseconds != expected.modifiedNanoseconds) {
      ::CloseHandle(file);
      return DeleteResult::kChanged;
    }
    // Its one member is named DeleteFile, which windows.h renames: set it in order.
    FILE_DISPOSITION_INFO disposition{TRUE};
    // This only marks the file; it disappears when its last handle is closed.
    const bool deleted =
        ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    // Saved before CloseHandle can overwrite it; it has a meaning only if the deletion failed.
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!deleted) FailWithError(error, kPlaceDelete, "cannot delete", path);
    return DeleteResult::kDeleted;
  }

 protected:
  void WriteDiagnosticLine(std::string_view line) override {
    // Pushes out buffered output first, so that the line appears after what was written before it.
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }

 private:
  std::string today_;
  std::string directory_;
  std::string tail_;
};

// The command line after the program's name, as typed.
std::string TailOfCommandLine() {
  const char* line = ::GetCommandLineA();
  // A quoted program name may contain blanks, so it ends at the closing quote. The blank after the
  // name stays: "C:\My Tools\a.exe" /q, quotes included, gives " /q".
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  return line;
}

}  // namespace

// Ignores its arguments, because the raw command line keeps the blanks and quotes that split
// arguments have lost.
std::unique_ptr<Platform> MakeHostPlatform(int, char**) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char today[16];
  // March 5, 1997 gives "03-05-1997". The zeros matter, as IsArchiveDay takes the day from the
  // fourth and fifth characters.
  std::snprintf(today, sizeof today, "%02u-%02u-%04u", now.wMonth, now.wDay, now.wYear);

  std::vector<char> directory(MAX_PATH + 1);
  DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
  // If the buffer is too small, the result is the size needed with the final null, otherwise the
  // length without it; so n at or above the size means another try.
  if (n >= directory.size()) {
    directory.resize(n + 1);
    n = ::GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
  }
  std::string current(directory.data(), n);
  // Raises only the drive letter: c:\Term becomes C:\Term.
  if (!current.empty()) current[0] = AsciiUpperCase(current.substr(0, 1))[0];

  // Line ends as "\n" and the console's UTF-8, as on every other host.
  _setmode(_fileno(stdout), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  return std::make_unique<WindowsPlatform>(today, current, TailOfCommandLine());
}

}  // namespace arkivate
