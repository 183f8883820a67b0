#include "hosts/windows_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "hosts/windows_trust.h"

namespace arkivate::windows {
namespace {

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (sid == nullptr || !::IsValidSid(sid) || !::ConvertSidToStringSidA(sid, &text)) return {};
  std::string result(text);
  ::LocalFree(text);
  return result;
}

// "STATION\ham", for a diagnostic; empty where the SID names no account.
std::string AccountName(std::string_view sidText) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidA(std::string(sidText).c_str(), &sid)) return {};
  char name[256] = {};
  char domain[256] = {};
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use;
  const bool found =
      ::LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use) != 0;
  ::LocalFree(sid);
  if (!found) return {};
  // Well-known groups (Everyone) have no domain.
  return domain[0] == '\0' ? std::string(name) : std::string(domain) + "\\" + name;
}

AccessEntry EntryOf(const void* ace) {
  const auto* header = static_cast<const ACE_HEADER*>(ace);
  AccessEntry entry;
  entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  switch (header->AceType) {
    // A conditional (callback) entry grants or refuses when its condition
    // holds: taken as if it always did.
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      entry.kind = AccessEntry::kAllow;
      break;
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      entry.kind = AccessEntry::kDeny;
      break;
    default:
      entry.kind = AccessEntry::kUnknown;
      return entry;
  }
  // The four kinds lay out their mask and SID alike.
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  entry.mask = allowed->Mask;
  entry.sid = SidText(const_cast<DWORD*>(&allowed->SidStart));
  return entry;
}

std::optional<FileSecurity> SecurityOf(HANDLE file) {
  DWORD volumeFlags = 0;
  if (::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr,
                                      0) &&
      !(volumeFlags & FILE_PERSISTENT_ACLS)) {
    FileSecurity none;
    none.accessLists = false;
    return none;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  FileSecurity security;
  security.ownerSid = SidText(owner);
  // No DACL at all, or a NULL one: nothing keeps anyone out.
  security.hasDacl = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    AccessEntry unreadable;
    unreadable.kind = AccessEntry::kUnknown;
    security.dacl.push_back(::GetAce(dacl, i, &ace) ? EntryOf(ace) : unreadable);
  }
  ::LocalFree(descriptor);
  return security;
}

}  // namespace

const std::string& RunningAccountSid() {
  static const std::string sid = [] {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    const bool told =
        size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
    ::CloseHandle(token);
    return told ? SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : std::string();
  }();
  return sid;
}

std::optional<std::string> WhyNotOwnOpenFile(HANDLE file) {
  const auto security = SecurityOf(file);
  if (!security) return "Windows does not tell who owns it and who may write to it";
  return WhyNotOwnFile(*security, RunningAccountSid(), AccountName);
}

std::optional<std::string> OtherOwnerOfName(const std::string& path) {
  const HANDLE entry = ::CreateFileA(
      path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    // Its owner may always read who may do what: this account is not it.
    return "an account that does not let this one see it (" + Reason(error) + ")";
  }
  const auto security = SecurityOf(entry);
  ::CloseHandle(entry);
  if (!security) return "an owner Windows does not tell";
  return OtherOwner(*security, RunningAccountSid(), AccountName);
}

OwnFileDescriptor::OwnFileDescriptor() {
  if (RunningAccountSid().empty()) return;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(
          OwnFileSddl(RunningAccountSid()).c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnFileDescriptor::~OwnFileDescriptor() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

SECURITY_ATTRIBUTES* OwnFileDescriptor::Attributes() {
  return descriptor_ != nullptr ? &attributes_ : nullptr;
}

bool OwnFileDescriptor::ApplyTo(HANDLE file) {
  if (descriptor_ == nullptr) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) ||
      !::GetSecurityDescriptorOwner(descriptor_, &owner, &defaulted)) {
    return false;
  }
  // A handle that asks for no data access: the one that holds the file,
  // letting nobody write, does not stand in its way.
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    DWORD access;
    SECURITY_INFORMATION what;
  } tries[] = {
      {READ_CONTROL | WRITE_DAC | WRITE_OWNER, OWNER_SECURITY_INFORMATION |
                                                   DACL_SECURITY_INFORMATION |
                                                   PROTECTED_DACL_SECURITY_INFORMATION},
      {READ_CONTROL | WRITE_DAC, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION},
  };
  for (const auto& attempt : tries) {
    const HANDLE reopened = ::ReOpenFile(file, attempt.access, kShareAll, 0);
    if (reopened == INVALID_HANDLE_VALUE) continue;
    const bool set =
        ::SetSecurityInfo(reopened, SE_FILE_OBJECT, attempt.what,
                          (attempt.what & OWNER_SECURITY_INFORMATION) ? owner : nullptr, nullptr,
                          dacl, nullptr) == ERROR_SUCCESS;
    ::CloseHandle(reopened);
    if (set) return true;
  }
  return false;
}

// A regular file, not a reparse point (a link), that the running account
// owns and no other account may write (windows_trust.h): in a directory
// made under C:\, which lets every account that logs on change what is
// made in it, another account's journal could steer the deletion.
OwnFile ReadOwnFile(const std::string& path) {
  OwnFile own;
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // As NameTaken finds such a name: nothing has it, so no line says it
    // was removed or left where it was.
    if (NamesNoFile(error)) return own;
    own.kind = OwnFile::kNotOurs;
    own.why = Reason(error);
    return own;
  }
  own.kind = OwnFile::kNotOurs;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(file);
    own.why = "not a regular file";
    return own;
  }
  // Judged on the open file, so that it cannot be swapped meanwhile.
  if (const auto why = WhyNotOwnOpenFile(file)) {
    ::CloseHandle(file);
    own.why = *why;
    return own;
  }
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kSmallFileLimit) {
    ::CloseHandle(file);
    own.why = "it is larger than a file of this program can be";
    return own;
  }
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      FailWithError(error, Place::kWindowsRead, "cannot read", path);
    }
    if (got == 0) break;
    own.bytes.append(buffer, got);
  }
  ::CloseHandle(file);
  own.kind = OwnFile::kOurs;
  return own;
}

// Only a file ReadOwnFile would trust: the moved-aside log is joined and
// removed on its word.
std::optional<FileIdentity> ExamineOwnFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return std::nullopt;
  // No data access asked for: it can be examined whoever has it open.
  const HANDLE file = ::CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool own =
      ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
      !WhyNotOwnOpenFile(file);
  const FileIdentity id = IdentityOf(file);
  ::CloseHandle(file);
  if (!own) return std::nullopt;
  return id;
}

}  // namespace arkivate::windows
