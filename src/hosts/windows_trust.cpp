/*
 * Judges whether a file is the running account's own from records already gathered, and builds the
 * access list that passes the same judgement. WhyNotOwnFile and OtherOwner return a text for a
 * refusal or a foreign owner, so an empty optional is the good answer. OwnFileSddl turns the
 * entries of OwnFileEntries into text. Accounts are compared as SID text; names serve only the
 * messages.
 */
#include "hosts/windows_trust.h"

#include <cstdio>

namespace arkivate::windows {
namespace {

// An empty std::function throws when called, so it is tested first and the bare SID stands in.
std::string Named(std::string_view sid, const AccountNames& names) {
  const std::string name = names ? names(sid) : std::string();
  return name.empty() ? std::string(sid) : name + " (" + std::string(sid) + ")";
}

// Who may be granted a changing right on a file of the running account:
// the account itself, the owner (checked to be that account first), and
// the two that may do anything on the machine whatever the file says.
bool MayChange(std::string_view sid, std::string_view accountSid) {
  return sid == accountSid || sid == kOwnerRightsSid || sid == kLocalSystemSid ||
         sid == kAdministratorsSid;
}

}  // namespace

std::optional<std::string> WhyNotOwnFile(const FileSecurity& file, std::string_view accountSid,
                                         const AccountNames& names) {
  // Without the running account nothing can be told ours.
  if (accountSid.empty()) return "Windows does not tell which account runs arkivate";
  // Must precede the owner check: SecurityOf leaves ownerSid empty for such a volume.
  if (!file.accessLists) return std::nullopt;
  if (file.ownerSid.empty()) return "Windows names no owner for it";
  if (file.ownerSid != accountSid) {
    return "it belongs to " + Named(file.ownerSid, names) + ", not to " + Named(accountSid, names) +
           " who runs arkivate";
  }
  // Without this the loop would see no entries and accept the file. A DACL that is present but
  // empty grants nothing and passes.
  if (!file.hasDacl) return "it has no access list (a NULL DACL), so any account may write to it";
  for (const AccessEntry& entry : file.dacl) {
    if (entry.inheritOnly || entry.kind == AccessEntry::kDeny) continue;
    if (entry.kind == AccessEntry::kUnknown) {
      return "its access list holds an entry whose rights cannot be told";
    }
    // Read and execute, 0x1200A9, shares no bit with kChanging (0x500D0006); adding kWriteData
    // gives 0x1200AB, which leaves 0x2 and refuses.
    if ((entry.mask & rights::kChanging) != 0 && !MayChange(entry.sid, accountSid)) {
      return Named(entry.sid, names) + " may write to it";
    }
  }
  return std::nullopt;
}

std::optional<std::string> OtherOwner(const FileSecurity& file, std::string_view accountSid,
                                      const AccountNames& names) {
  // Two empty SIDs must not count as a match.
  if (!file.accessLists || (!file.ownerSid.empty() && file.ownerSid == accountSid))
    return std::nullopt;
  return file.ownerSid.empty() ? "an owner Windows does not name" : Named(file.ownerSid, names);
}

std::vector<AccessEntry> OwnFileEntries(std::string_view accountSid) {
  return {
      {AccessEntry::kAllow, rights::kFileAll, std::string(accountSid)},
      {AccessEntry::kAllow, rights::kFileAll, std::string(kLocalSystemSid)},
      {AccessEntry::kAllow, rights::kFileAll, std::string(kAdministratorsSid)},
  };
}

std::string OwnFileSddl(std::string_view accountSid) {
  std::string sddl = "O:" + std::string(accountSid) + "D:P";
  for (const AccessEntry& entry : OwnFileEntries(accountSid)) {
    char mask[16];
    // The longest text, "0xffffffff", takes 11 bytes with its terminator.
    std::snprintf(mask, sizeof mask, "0x%x", static_cast<unsigned>(entry.mask));
    sddl += "(A;;" + std::string(mask) + ";;;" + entry.sid + ")";
  }
  return sddl;
}

}  // namespace arkivate::windows
