// The Platform of a Windows host, where DOS paths are the host's own: drive
// letters, backslashes and names that match without regard to case.
#include "hosts/windows_common.h"  // first: windows.h, and the names it must not rename

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "hosts/host_platform.h"
#include "hosts/windows_change_check.h"
#include "hosts/windows_security.h"
#include "platform/run_turn.h"
#include "text/directory.h"

namespace arkivate {
namespace {

using windows::FailWithError;
using windows::FailWithLastError;
using windows::IdentityOf;
using windows::Reason;
using windows::Shown;

// Every byte to `file`, a piece of at most 1 GiB at a time: 0, or the
// host's error, for the caller to raise in its own words once the handle
// is dealt with. A write that takes nothing is a full disk.
DWORD WriteBytes(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(written);
  }
  return 0;
}

// The bytes written and flushed: 0, or the host's error.
DWORD WriteBytesDurably(HANDLE file, std::string_view bytes) {
  if (const DWORD error = WriteBytes(file, bytes)) return error;
  return ::FlushFileBuffers(file) ? 0 : ::GetLastError();
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
  ~WindowsInputFile() override { ::CloseHandle(file_); }
  std::size_t Read(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!::ReadFile(file_, buffer, chunk, &got, nullptr))
      FailWithLastError(Place::kWindowsRead, "cannot read", path_);
    return got;
  }
  void Seek(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
      FailWithLastError(Place::kWindowsRead, "cannot read", path_);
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
  ~WindowsArchiveFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!temporary_.empty()) ::DeleteFileA(temporary_.c_str());
  }
  void Write(std::string_view bytes) override {
    if (const DWORD error = WriteBytes(file_, bytes))
      FailWithError(error, Place::kWindowsWrite, "cannot write", path_);
  }
  FinishResult Finish() override {
    if (!::FlushFileBuffers(file_)) FailWithLastError(Place::kWindowsWrite, "cannot write", path_);
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(file)) FailWithLastError(Place::kWindowsWrite, "cannot write", path_);
    if (!::MoveFileExA(temporary_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        const DWORD attributes = ::GetFileAttributesA(path_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          Fail(kAccessDenied, Place::kWindowsCommit,
               "cannot create " + Shown(path_) + ": a directory has its name");
        }
        return FinishResult::kNameTaken;
      }
      FailWithError(error, Place::kWindowsCommit, "cannot create", path_);
    }
    temporary_.clear();
    // The temporary's hidden attribute went with it: the archive is an
    // ordinary file under its name, seen by Explorer and by the listing
    // that tells archives (--verify's). Should this fail, the archive is
    // whole all the same.
    ::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    return FinishResult::kDone;
  }

 private:
  HANDLE file_;
  std::string temporary_;
  std::string path_;
};

// A writer that is just finishing a record gets this long to close the file.
constexpr int kHoldAttempts = 20;
constexpr DWORD kHoldWaitMilliseconds = 25;
constexpr int kLockPollMilliseconds = static_cast<int>(kTurnPoll.count());
constexpr int kLockPatienceMilliseconds =
    static_cast<int>(std::chrono::milliseconds(kTurnPatience).count());

HANDLE CreateTemporary(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// A file held by a handle that lets others read it but nobody write it.
// Nobody can be waiting to open it: an open for writing is refused at once.
class WindowsHeldFile : public HeldFile {
 public:
  WindowsHeldFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}
  ~WindowsHeldFile() override { ::CloseHandle(file_); }

  bool Alone() override { return true; }
  FileIdentity Identity() override { return IdentityOf(file_); }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!::ReadFile(file_, buffer, chunk, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      FailWithLastError(Place::kWindowsRead, "cannot read", path_);
    }
    return got;
  }

  bool MoveTo(std::string_view path) override {
    // Renamed through the handle, in its own directory, never over a file:
    // the file held is the file moved, whatever its name holds by now.
    const std::string name(SplitLastPart(path).name);
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::vector<char> info(sizeof(FILE_RENAME_INFO) + sizeof(WCHAR) * (length + 1), 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(sizeof(WCHAR) * length);
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), rename->FileName,
                          length);
    if (!::SetFileInformationByHandle(file_, FileRenameInfo, rename,
                                      static_cast<DWORD>(info.size()))) {
      FailWithLastError(Place::kWindowsMove, "cannot move " + Shown(path_) + " to", path);
    }
    path_ = std::string(path);
    // Under its new name it is one of the deletion's files, which a later
    // run trusts only when no other account may write to it (the log had
    // the directory's entries). Where Windows refuses, a run killed before
    // it removes the file finds a stranger's, and leaves it, named.
    windows::OwnFileDescriptor().ApplyTo(file_);
    return true;
  }

  void Remove() override {
    // Its one member is named DeleteFile, which windows.h renames: set it in order.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition))
      FailWithLastError(Place::kWindowsDelete, "cannot delete", path_);
  }

  bool LetWaitersThrough() override { return true; }

 private:
  HANDLE file_;
  std::string path_;
};

class WindowsRunLock : public RunLock {
 public:
  explicit WindowsRunLock(HANDLE file) : file_(file) {}
  ~WindowsRunLock() override { ::CloseHandle(file_); }

 private:
  HANDLE file_;
};

// The turn's lock file open, or why the run goes on alone: made with the
// deletion's descriptor, so that no other account may open it and take the
// turn; another account's file under the name is left where it is.
struct OpenedLockFile {
  std::optional<HANDLE> file;
  std::string whyAlone;
};

// Whether the lock file is made when nothing has its name (a run), or only
// looked at (the dry run).
enum class LockFileIs { kOnlyLookedAt, kMadeWhenMissing };

OpenedLockFile OpenLockFile(std::string_view path, LockFileIs is) {
  const bool create = is == LockFileIs::kMadeWhenMissing;
  OpenedLockFile opened;
  const std::string name(path);
  windows::OwnFileDescriptor own;
  const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    own.Attributes(), create ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const auto alone = [&](const std::string& why) {
    opened.whyAlone = "left " + Shown(name) + " where it is: " + why +
                      ", so this run takes no turn with other runs in this folder";
    return opened;
  };
  if (file == INVALID_HANDLE_VALUE) {
    // Another account's; else free and not to be made here (read-only
    // media), where the run goes on alone as where nothing can be locked.
    if (const auto owner = windows::OtherOwnerOfName(name)) return alone("it belongs to " + *owner);
    return opened;
  }
  if (const auto why = windows::WhyNotOwnOpenFile(file)) {
    ::CloseHandle(file);
    return alone(*why);
  }
  opened.file = file;
  return opened;
}

class WindowsPlatform : public Host {
 public:
  WindowsPlatform(std::string today, std::string directory, std::string directoryError,
                  std::string tail)
      : today_(std::move(today)),
        directory_(std::move(directory)),
        directoryError_(std::move(directoryError)),
        tail_(std::move(tail)) {}

  std::string TodayText() override { return today_; }
  std::string CurrentDirectoryText() override {
    if (!directoryError_.empty()) {
      Fail(kPathNotFound, Place::kWindowsOpen,
           "cannot find the current directory: " + directoryError_);
    }
    return directory_;
  }
  std::string CommandTail() override { return tail_; }
  void WriteConsole(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }

  std::unique_ptr<InputFile> OpenForReading(std::string_view path) override {
    const std::string name(path);
    const HANDLE file =
        ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) FailWithLastError(Place::kWindowsOpen, "cannot open", path);
    if (::GetFileType(file) != FILE_TYPE_DISK) {
      ::CloseHandle(file);
      Fail(kAccessDenied, Place::kWindowsOpen,
           "cannot open " + Shown(name) + ": not a regular file");
    }
    return std::make_unique<WindowsInputFile>(file, name);
  }

  std::unique_ptr<OutputFile> CreateArchive(std::string_view path) override {
    const std::string directory(SplitLastPart(path).directory);
    const std::string name(SplitLastPart(path).name);
    const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail(kAccessDenied, Place::kWindowsCreate,
           "cannot create " + Shown(path) + ": a directory has its name");
    }
    // One temporary name per directory: a run that finds one left by a
    // killed run removes it (runs in one directory take turns).
    const std::string temporary = directory + std::string(kTemporaryFileName);
    HANDLE file = CreateTemporary(temporary);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS &&
        ::DeleteFileA(temporary.c_str())) {
      file = CreateTemporary(temporary);
    }
    if (file == INVALID_HANDLE_VALUE)
      FailWithLastError(Place::kWindowsCreate, "cannot create", path);
    return std::make_unique<WindowsArchiveFile>(file, temporary, std::string(path));
  }

  std::vector<std::string> MatchingNames(std::string_view pattern) override {
    const std::string directory(SplitLastPart(pattern).directory);
    const std::string name(SplitLastPart(pattern).name);
    const std::string search = directory + (name.empty() ? "*.*" : name);
    WIN32_FIND_DATAA found;
    const HANDLE find = ::FindFirstFileA(search.c_str(), &found);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return names;
      FailWithError(error, Place::kWindowsList, "cannot search", pattern);
    }
    // Ordinary files only: no directories, hidden or system files.
    constexpr DWORD kNotOrdinary =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
      if (!(found.dwFileAttributes & kNotOrdinary))
        names.push_back(AsciiUpperCase(found.cFileName));
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<FileIdentity> Examine(std::string_view path) override {
    const std::string name(path);
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
      FailWithError(error, Place::kWindowsOpen, "cannot examine", path);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    // No access asked for: it can be examined whoever has it open.
    const HANDLE file =
        ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      FailWithLastError(Place::kWindowsOpen, "cannot examine", path);
    const FileIdentity id = IdentityOf(file);
    ::CloseHandle(file);
    return id;
  }

  // Links are rare on Windows hosts and taken as the file they name.
  FileLink ExamineLink(std::string_view) override { return FileLink{}; }

  bool IsReadOnly(std::string_view path) override {
    const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  }

  OwnFile ReadOwnFile(std::string_view path) override {
    return windows::ReadOwnFile(std::string(path));
  }

  std::optional<std::string> RemoveName(std::string_view path) override {
    if (::DeleteFileA(std::string(path).c_str())) return std::nullopt;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return Reason(error);
  }

  // What the dry run asks before a change (windows_change_check.cpp).
  void CheckChange(ChangeKind kind, std::string_view path) override {
    windows::CheckChange(kind, path);
  }
  std::optional<std::string> WhyNameCannotGo(std::string_view path) override {
    return windows::WhyNameCannotGo(path);
  }
  std::string WordsFor(NameError error) override {
    return Reason(error == NameError::kMissing ? ERROR_FILE_NOT_FOUND : ERROR_ALREADY_EXISTS);
  }
  std::optional<std::string> WhyNameCannotBeMade(std::string_view path) override {
    return windows::WhyNameCannotBeMade(path);
  }

  // Only POSIX hosts run with every right over other users' directories.
  std::optional<std::string> WhyUnsafeDirectory(std::string_view) override { return std::nullopt; }

  // The deletion's names beside the log, by the file's owner SID: another account's name is never
  // read, changed or removed, and the deletion takes a name of its own beside it.
  NameLook LookAtName(std::string_view path) override {
    if (::GetFileAttributesA(std::string(path).c_str()) == INVALID_FILE_ATTRIBUTES)
      return {NameLook::kFree, {}, {}};
    if (auto other = windows::OtherOwnerOfName(std::string(path)))
      return {NameLook::kOtherUser, *other, {}};
    return {NameLook::kThisUser, {}, windows::ExamineOwnFile(std::string(path))};
  }

  std::vector<std::string> NamesBeginning(std::string_view prefix) override {
    const std::string directory(SplitLastPart(prefix).directory);
    const std::string start(SplitLastPart(prefix).name);
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE find = ::FindFirstFileA((std::string(prefix) + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      // The search matches in any letter case; the deletion's names are exact.
      const std::string_view name = found.cFileName;
      if (name.starts_with(start)) names.push_back(directory + std::string(name));
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string UnguessableText() override {
    // MinGW's random_device draws on the system's generator (rand_s).
    std::random_device random;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    while (text.size() < 16) {
      const unsigned value = random();
      for (int shift = 0; shift < 32 && text.size() < 16; shift += 4)
        text += kDigits[(value >> shift) & 15];
    }
    return text;
  }

  void ReplaceFile(std::string_view path, std::string_view temporaryPath,
                   std::string_view bytes) override {
    const std::string temporary(temporaryPath);
    ::DeleteFileA(temporary.c_str());
    // Made so that no other account may write it, as a later run checks;
    // the move over `path` keeps that.
    windows::OwnFileDescriptor own;
    if (!own.Attributes()) {
      Fail(kAccessDenied, Place::kWindowsCreate,
           "cannot write " + Shown(path) +
               ": Windows does not tell which account runs arkivate, so no file can be made its "
               "own");
    }
    // This program's own files (the journal, the checksum list) have names
    // that begin with a dot, hidden on POSIX: hidden here too, and the
    // move over `path` keeps the attribute.
    const std::string_view name = path.substr(path.find_last_of("\\/") + 1);
    const DWORD attributes = name.starts_with('.') ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    const HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE | READ_CONTROL, 0,
                                      own.Attributes(), CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      FailWithLastError(Place::kWindowsCreate, "cannot write", path);
    // Where the file system keeps another owner than asked for (a share
    // that maps accounts), no later run would trust it: the deletion would
    // never be finished, and every archive would start at the log's
    // beginning. Better to fail now, before the archive is named.
    if (const auto why = windows::WhyNotOwnOpenFile(file)) {
      ::CloseHandle(file);
      ::DeleteFileA(temporary.c_str());
      Fail(kAccessDenied, Place::kWindowsCreate,
           "cannot write " + Shown(path) + ": Windows does not keep it as this account's own (" +
               *why + "), so no later run could trust it");
    }
    const DWORD error = WriteBytesDurably(file, bytes);
    ::CloseHandle(file);
    if (error) FailWithError(error, Place::kWindowsWrite, "cannot write", path);
    if (!::MoveFileExA(temporary.c_str(), std::string(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      FailWithLastError(Place::kWindowsCommit, "cannot write", path);
    }
  }

  void AppendToFile(std::string_view path, std::string_view bytes) override {
    const HANDLE file = ::CreateFileA(std::string(path).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      FailWithLastError(Place::kWindowsWrite, "cannot append to", path);
    const DWORD error = WriteBytesDurably(file, bytes);
    ::CloseHandle(file);
    if (error) FailWithError(error, Place::kWindowsWrite, "cannot write", path);
  }

  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    // Opened without sharing for writing: it cannot be opened while another
    // program writes to it, and nobody can open it to write while it is held.
    const std::string name(path);
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
      const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) return std::make_unique<WindowsHeldFile>(file, name);
      const DWORD error = ::GetLastError();
      if (error != ERROR_SHARING_VIOLATION)
        FailWithError(error, Place::kWindowsOpen, "cannot open", path);
      ::Sleep(kHoldWaitMilliseconds);
    }
    return nullptr;
  }

  std::unique_ptr<RunLock> LockRun(std::string_view path) override {
    const auto opened = OpenLockFile(path, LockFileIs::kMadeWhenMissing);
    if (!opened.file) return std::make_unique<RunLock>(opened.whyAlone);
    const HANDLE file = *opened.file;
    // A byte far past the end is locked, so that reading the file is never
    // refused to the run that waits.
    for (int waited = 0;; waited += kLockPollMilliseconds) {
      OVERLAPPED at{};
      at.OffsetHigh = 0x40000000;
      if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        break;
      const DWORD error = ::GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) break;  // cannot lock here
      if (waited > kLockPatienceMilliseconds) {
        ::CloseHandle(file);
        Fail(kAccessDenied, Place::kWindowsOpen, TurnNeverCameText("folder", path));
      }
      ::Sleep(kLockPollMilliseconds);
    }
    return std::make_unique<WindowsRunLock>(file);
  }

  TurnLook LookAtTurn(std::string_view path) override {
    TurnLook look;
    const auto opened = OpenLockFile(path, LockFileIs::kOnlyLookedAt);
    look.whyAlone = opened.whyAlone;
    if (!opened.file) return look;
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    if (::LockFileEx(*opened.file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      ::UnlockFileEx(*opened.file, 0, 1, 0, &at);
    } else {
      look.busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
    }
    ::CloseHandle(*opened.file);
    return look;
  }

 protected:
  // Windows has no journal to file the line at its level.
  void WriteDiagnosticLine(Severity, std::string_view line) override {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }

 private:
  std::string today_;
  std::string directory_;
  std::string directoryError_;
  std::string tail_;
};

// The command line after the program's name, as typed.
std::string TailOfCommandLine() {
  const char* line = ::GetCommandLineA();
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

std::unique_ptr<Host> MakeHostPlatform(int, char**) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char today[16];
  std::snprintf(today, sizeof today, "%02u-%02u-%04u", now.wMonth, now.wDay, now.wYear);

  std::vector<char> directory(MAX_PATH + 1);
  DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
  if (n >= directory.size()) {
    directory.resize(n + 1);
    n = ::GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
  }
  // A run that does not know where it is reads and writes nothing.
  const std::string error = n == 0 ? Reason(::GetLastError()) : std::string();
  std::string current(directory.data(), n);
  if (!current.empty()) current[0] = AsciiUpperCase(current.substr(0, 1))[0];

  // Line ends as "\n" and the console's UTF-8, as on every other host.
  _setmode(_fileno(stdout), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  return std::make_unique<WindowsPlatform>(today, current, error, TailOfCommandLine());
}

}  // namespace arkivate
