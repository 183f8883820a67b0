// Whether a file beside the log is this account's own on a Windows host, as
// plain records: who owns it and what its access list (DACL) grants. The
// Windows host gathers them with the Win32 calls (windows_security.cpp);
// the decision is here, apart from them, so that it is tested on any host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arkivate::windows {

// Accounts Windows itself runs as or that may do anything on the machine
// anyway: a right granted to them takes nothing from the running account.
inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";
inline constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
// Stands for the file's owner, whoever that is.
inline constexpr std::string_view kOwnerRightsSid = "S-1-3-4";

// The access rights (winnt.h values) that let an account change what the
// file holds, remove it, or give itself those rights.
namespace rights {
inline constexpr std::uint32_t kWriteData = 0x00000002;
inline constexpr std::uint32_t kAppendData = 0x00000004;
inline constexpr std::uint32_t kDelete = 0x00010000;
inline constexpr std::uint32_t kWriteDac = 0x00040000;
inline constexpr std::uint32_t kWriteOwner = 0x00080000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kChanging =
    kWriteData | kAppendData | kDelete | kWriteDac | kWriteOwner | kGenericAll | kGenericWrite;
// FILE_ALL_ACCESS: what the deletion's files give the accounts they trust.
inline constexpr std::uint32_t kFileAll = 0x001F01FF;
// FILE_GENERIC_READ | FILE_GENERIC_EXECUTE: reading, as Windows grants
// Everyone by default.
inline constexpr std::uint32_t kReadAndExecute = 0x001200A9;
}  // namespace rights

// One entry of a DACL.
struct AccessEntry {
  enum Kind {
    kAllow,    // ACCESS_ALLOWED, also with a condition (a callback entry)
    kDeny,     // ACCESS_DENIED, also with a condition
    kUnknown,  // any other kind: what it grants cannot be told
  };
  Kind kind = kAllow;
  std::uint32_t mask = 0;
  std::string sid;           // "S-1-5-11"
  bool inheritOnly = false;  // for what is made inside it, not the file itself
};

// What the file's security descriptor says.
struct FileSecurity {
  std::string ownerSid;  // empty when Windows names no owner
  bool hasDacl = false;  // false: a NULL DACL, which lets everyone do anything
  std::vector<AccessEntry> dacl;
  // False on a volume that keeps no owners or access lists (FAT, exFAT):
  // there every account may write every file, the log too.
  bool accessLists = true;
};

// "STATION\ham" for a SID, or an empty text where it names no account the
// host knows; only for diagnostics.
using AccountNames = std::function<std::string(std::string_view sid)>;

// Why the file is not the own file of the account `accountSid` runs as, or
// nothing when it is: that account owns it, and no entry grants any other
// account (but SYSTEM and Administrators) a right in rights::kChanging. A
// deny entry only takes rights away, so the allow entries are judged as if
// none stood before them: that may refuse a file a deny would have kept
// safe, never trust one it would not have. An entry of a kind that cannot
// be judged, or an unknown owner or running account, refuses the file. On
// a volume without access lists nothing can be told apart: any account
// could as well delete the log itself, so the file is not refused there.
// The text names the accounts, as "NAME (SID)" where `names` knows them.
std::optional<std::string> WhyNotOwnFile(const FileSecurity& file, std::string_view accountSid,
                                         const AccountNames& names);

// The owner of the file as "NAME (SID)" when it is another account than
// `accountSid`, or nothing when that account owns it or the volume keeps
// no owners: whose a name is, for one that is never to be touched.
std::optional<std::string> OtherOwner(const FileSecurity& file, std::string_view accountSid,
                                      const AccountNames& names);

// The DACL that the deletion's files are made with: every right to the
// account `accountSid`, to SYSTEM and to Administrators, and none to anyone
// else. WhyNotOwnFile trusts a file that `accountSid` owns with it.
std::vector<AccessEntry> OwnFileEntries(std::string_view accountSid);

// The security descriptor of such a file as SDDL text, owner included, its
// DACL protected from the entries the directory hands down:
// "O:<sid>D:P(A;;0x1f01ff;;;<sid>)...".
std::string OwnFileSddl(std::string_view accountSid);

}  // namespace arkivate::windows
