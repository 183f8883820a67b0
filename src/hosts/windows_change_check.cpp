// Asked without changing anything: every handle opened here asks for no
// more than to read what Windows says of the object, so that no program
// beside the dry run is kept from a file, and nothing is made, moved or
// removed.
#include "hosts/windows_change_check.h"

#include "hosts/windows_common.h"  // first: windows.h, and the names it must not rename

#include <aclapi.h>

#include <string>

#include "failure/failure.h"
#include "hosts/windows_change_rule.h"
#include "text/directory.h"

namespace arkivate::windows {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A folder, or a file, opened only to be asked about.
HANDLE OpenToAsk(const std::string& path, DWORD access) {
  return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// This process's token in the form AccessCheck takes, made once; nothing
// where Windows does not hand it out, and then no right is told.
HANDLE AskingToken() {
  static const HANDLE token = [] {
    HANDLE process = nullptr;
    HANDLE copy = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process))
      return HANDLE{nullptr};
    if (!::DuplicateToken(process, SecurityImpersonation, &copy)) copy = nullptr;
    ::CloseHandle(process);
    return copy;
  }();
  return token;
}

// What this account may do to the object open as `object` (with
// READ_CONTROL), by its access list, its owner and its integrity label.
Rights RightsOf(HANDLE object) {
  Rights rights;
  const HANDLE token = AskingToken();
  if (object == INVALID_HANDLE_VALUE || token == nullptr) return rights;
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, kParts | LABEL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS &&
      ::GetSecurityInfo(object, SE_FILE_OBJECT, kParts, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return rights;
  }
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  union {
    PRIVILEGE_SET set;
    char room[256];
  } privileges;
  DWORD size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (::AccessCheck(descriptor, token, MAXIMUM_ALLOWED, &mapping, &privileges.set, &size, &granted,
                    &allowed)) {
    rights.told = true;
    rights.granted = allowed ? granted : 0;
  }
  ::LocalFree(descriptor);
  return rights;
}

// A share's server judges by accounts of its own, not by this token.
bool OnShare(const std::string& folder) {
  char root[MAX_PATH + 1] = {};
  return ::GetVolumePathNameA(folder.c_str(), root, sizeof root) &&
         (::GetDriveTypeA(root) == DRIVE_REMOTE || (root[0] == '\\' && root[1] == '\\'));
}

// What Windows tells of the folder `folder` and of what has the name `path`
// in it. The folder is there (the caller has looked).
ChangeFacts FactsAt(const std::string& folder, const std::string& path) {
  ChangeFacts facts;
  HANDLE asked = OpenToAsk(folder, READ_CONTROL);
  const bool rightsReadable = asked != INVALID_HANDLE_VALUE;
  if (!rightsReadable) asked = OpenToAsk(folder, FILE_READ_ATTRIBUTES);
  DWORD flags = 0;
  const bool volumeTold =
      asked != INVALID_HANDLE_VALUE &&
      ::GetVolumeInformationByHandleW(asked, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  const bool rightsTold = volumeTold && (flags & FILE_PERSISTENT_ACLS) && !OnShare(folder);
  if (rightsTold && rightsReadable) facts.folder = RightsOf(asked);
  if (asked != INVALID_HANDLE_VALUE) ::CloseHandle(asked);
  if (volumeTold && (flags & FILE_READ_ONLY_VOLUME)) {
    // Nothing can be changed there, so the file system's own answer to an
    // open that asks to add a file is asked: its words are the run's.
    const HANDLE probe = OpenToAsk(folder, FILE_ADD_FILE);
    facts.volumeRefusal = probe == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_WRITE_PROTECT;
    if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
  }
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
  facts.exists = true;
  facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (rightsTold) {
    const HANDLE file = OpenToAsk(path, READ_CONTROL);
    facts.file = RightsOf(file);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
  return facts;
}

std::string FolderOf(std::string_view path) {
  const std::string folder(SplitLastPart(path).directory);
  return folder.empty() ? "." : folder;
}

}  // namespace

void CheckChange(ChangeKind kind, std::string_view path) {
  const std::string name(path);
  const std::string folder = FolderOf(path);
  const char* what = kind == ChangeKind::kCreate    ? "cannot create"
                     : kind == ChangeKind::kReplace ? "cannot write"
                                                    : "cannot append to";
  const Place place = kind == ChangeKind::kAppend ? Place::kWindowsWrite : Place::kWindowsCreate;
  // As CreateArchive looks, in its words.
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (kind == ChangeKind::kCreate && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(kAccessDenied, place,
         std::string(what) + " " + Shown(name) + ": a directory has its name");
  }
  const DWORD parent = ::GetFileAttributesA(folder.c_str());
  if (parent == INVALID_FILE_ATTRIBUTES) FailWithLastError(place, what, path);
  if (!(parent & FILE_ATTRIBUTE_DIRECTORY)) FailWithError(ERROR_PATH_NOT_FOUND, place, what, path);
  // An archive is made under the folder's temporary name, longer than its own.
  const std::string temporary =
      std::string(SplitLastPart(path).directory) + std::string(kTemporaryFileName);
  ChangeFacts facts = FactsAt(folder, name);
  facts.pastPathLimit =
      PastPathLimit(name) || (kind == ChangeKind::kCreate && PastPathLimit(temporary));
  if (const auto refusal = RefusalOf(kind, facts)) {
    FailWithError(refusal->error,
                  refusal->step == ChangeStep::kName ? Place::kWindowsCommit : place, what, path);
  }
  // A temporary a stopped run left goes first; where it cannot, the
  // archive is not made, and the run says why the removal failed.
  if (kind == ChangeKind::kCreate) {
    if (const auto removal = RemovalRefusal(FactsAt(folder, temporary)))
      FailWithError(*removal, place, what, path);
  }
}

std::optional<std::string> WhyNameCannotGo(std::string_view path) {
  const std::string name(path);
  if (::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (const auto error = RemovalRefusal(FactsAt(FolderOf(path), name))) return Reason(*error);
  return std::nullopt;
}

std::optional<std::string> WhyNameCannotBeMade(std::string_view path) {
  if (PastPathLimit(path)) return Reason(ERROR_FILENAME_EXCED_RANGE);
  return std::nullopt;
}

}  // namespace arkivate::windows
