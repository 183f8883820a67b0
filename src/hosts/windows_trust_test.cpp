/*
 * Checks on hand-built security data, with no real file touched, whether a file counts as the
 * running account's own. The tables pair a FileSecurity value with the exact text expected for it,
 * or with nothing where no objection is due. ExpectRows hands its rows to WhyNotOwnFile with kHam
 * as the running account and NameOf as the name lookup, while OtherOwner, which goes by the owner
 * alone, has a table of its own. The last test feeds the entries of OwnFileEntries back into
 * WhyNotOwnFile, so that a file made with them is also one that is accepted.
 */
#include "hosts/windows_trust.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace arkivate::windows {
namespace {

// The two accounts differ only in the last number, 1001 against 1002, so a comparison that stopped
// before it would take one for the other.
constexpr std::string_view kHam = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr std::string_view kEve = "S-1-5-21-1004336348-1177238915-682003330-1002";
constexpr std::string_view kEveryone = "S-1-1-0";
constexpr std::string_view kAuthenticatedUsers = "S-1-5-11";
constexpr std::string_view kUsers = "S-1-5-32-545";
// "Modify", as a directory made under C:\ hands it to Authenticated Users.
constexpr std::uint32_t kModify = 0x001301BF;

// Takes the place of the system's account lookup. A SID without a row gives an empty string, and
// the expected texts then show the SID alone: Everyone comes out as "S-1-1-0 may write to it", but
// eve as "STATION\eve (S-1-5-21-...-1002) may write to it".
std::string NameOf(std::string_view sid) {
  // With std::less<> the map can be searched by a string_view without first building a string from
  // it.
  static const std::map<std::string, std::string, std::less<>> names = {
      {std::string(kHam), "STATION\\ham"},
      {std::string(kEve), "STATION\\eve"},
      {std::string(kAuthenticatedUsers), "NT AUTHORITY\\Authenticated Users"},
  };
  const auto found = names.find(sid);
  return found == names.end() ? std::string() : found->second;
}

AccessEntry Allow(std::string_view sid, std::uint32_t mask) {
  return {AccessEntry::kAllow, mask, std::string(sid)};
}

AccessEntry Deny(std::string_view sid, std::uint32_t mask) {
  return {AccessEntry::kDeny, mask, std::string(sid)};
}

// The flag is what the result hangs on: Everyone with GENERIC_ALL is accepted through this entry,
// while Users with the same right through Allow are refused.
AccessEntry InheritOnly(std::string_view sid, std::uint32_t mask) {
  return {AccessEntry::kAllow, mask, std::string(sid), true};
}

// What a file of ham's made with the deletion's DACL holds, and the same
// with the entries the directory hands down.
std::vector<AccessEntry> Own() { return OwnFileEntries(kHam); }

// The added entries come after the account's own. A row that needs a deny ahead of the others
// therefore has to spell out its whole list.
std::vector<AccessEntry> OwnAnd(std::initializer_list<AccessEntry> more) {
  std::vector<AccessEntry> entries = Own();
  entries.insert(entries.end(), more);
  return entries;
}

struct Row {
  const char* what;
  FileSecurity file;
  std::optional<std::string> why;  // nothing: trusted
};

// All rows of a table fail at the same source line, so this text is what tells which row it was
// and what the file held.
std::string Shown(const Row& row) {
  std::string text = std::string(row.what) + ": owner \"" + row.file.ownerSid + "\"" +
                     (row.file.hasDacl ? "" : ", NULL DACL") +
                     (row.file.accessLists ? "" : ", no access lists on the volume");
  for (const AccessEntry& entry : row.file.dacl) {
    // A 32-bit mask takes at most eight hex digits and the closing zero, so it fits; kModify, for
    // one, prints as 1301bf.
    char mask[16];
    std::snprintf(mask, sizeof mask, "%x", static_cast<unsigned>(entry.mask));
    // The parentheses keep each choice to itself, since + binds tighter than ?: and would
    // otherwise draw the rest of the text into the condition.
    text += std::string(", ") +
            (entry.kind == AccessEntry::kAllow  ? "allow "
             : entry.kind == AccessEntry::kDeny ? "deny "
                                                : "unknown ") +
            entry.sid + " " + mask + (entry.inheritOnly ? " inherit-only" : "");
  }
  return text;
}

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const auto why = WhyNotOwnFile(row.file, kHam, NameOf);
    if (!row.why) {
      // The streamed text is evaluated only when the check fails, which is just when `why` holds
      // something to show.
      EXPECT_FALSE(why) << Shown(row) << ": refused, " << *why;
    } else {
      // ASSERT leaves the function on failure, so the next line never reads an empty `why`; the
      // rows after it then go unchecked.
      ASSERT_TRUE(why) << Shown(row) << ": trusted";
      EXPECT_EQ(*why, *row.why) << Shown(row);
    }
  }
}

// Two rows are near neighbours of refused ones. An empty DACL is accepted where a missing one is
// not, so hasDacl must be told apart from an empty list. The FAT row has neither owner nor DACL,
// each a ground for refusal elsewhere, so accessLists has to be considered before either.
TEST(WindowsTrust, TrustsTheAccountsOwnFileThatOnlyItAndWindowsMayWrite) {
  const std::string ham(kHam);
  ExpectRows({
      {"the deletion's own DACL", {ham, true, Own()}, std::nullopt},
      {"the account alone", {ham, true, {Allow(kHam, rights::kFileAll)}}, std::nullopt},
      {"an empty DACL: nobody may do anything but the owner", {ham, true, {}}, std::nullopt},
      {"Everyone and Users may read",
       {ham, true,
        OwnAnd(
            {Allow(kEveryone, rights::kReadAndExecute), Allow(kUsers, rights::kReadAndExecute)})},
       std::nullopt},
      {"OWNER RIGHTS is the owner",
       {ham, true, OwnAnd({Allow(kOwnerRightsSid, rights::kFileAll)})},
       std::nullopt},
      {"an inherit-only entry grants nothing on the file",
       {ham, true, OwnAnd({InheritOnly(kEveryone, rights::kGenericAll)})},
       std::nullopt},
      {"a deny entry takes rights away",
       {ham, true, OwnAnd({Deny(kEveryone, rights::kFileAll)})},
       std::nullopt},
      {"read and synchronize for another account",
       {ham, true, OwnAnd({Allow(kEve, 0x00120089)})},
       std::nullopt},
      // Every account may write every file there, the log too: nothing
      // more to tell.
      {"a volume without access lists (FAT)", {"", false, {}, false}, std::nullopt},
  });
}

// One right that leads to changing the file is enough: append, write, delete, change of DACL and
// change of owner are tried singly and give the same sentence. A deny for Everyone placed first
// does not cancel eve's later allow, and an entry of unknown kind is refused even with a mask that
// only reads. Administrators are refused as owner although their entry in the DACL is accepted.
TEST(WindowsTrust, RefusesAFileAnotherAccountOwnsOrMayWrite) {
  const std::string ham(kHam);
  const std::string eve(kEve);
  ExpectRows({
      {"another account's",
       {eve, true, {Allow(kEve, rights::kFileAll)}},
       "it belongs to STATION\\eve (" + eve + "), not to STATION\\ham (" + ham +
           ") who runs arkivate"},
      {"Administrators' (an elevated run's default owner)",
       {std::string(kAdministratorsSid), true, Own()},
       "it belongs to S-1-5-32-544, not to STATION\\ham (" + ham + ") who runs arkivate"},
      {"no owner told", {"", true, Own()}, "Windows names no owner for it"},
      {"a NULL DACL",
       {ham, false, {}},
       "it has no access list (a NULL DACL), so any account may write to it"},
      {"Authenticated Users: Modify, handed down from C:\\",
       {ham, true, OwnAnd({Allow(kAuthenticatedUsers, kModify)})},
       "NT AUTHORITY\\Authenticated Users (S-1-5-11) may write to it"},
      {"Everyone: full control",
       {ham, true, OwnAnd({Allow(kEveryone, rights::kFileAll)})},
       "S-1-1-0 may write to it"},
      {"Users may append",
       {ham, true, OwnAnd({Allow(kUsers, rights::kAppendData)})},
       "S-1-5-32-545 may write to it"},
      {"another account may write",
       {ham, true, OwnAnd({Allow(kEve, rights::kWriteData)})},
       "STATION\\eve (" + eve + ") may write to it"},
      {"another account may delete",
       {ham, true, OwnAnd({Allow(kEve, rights::kDelete)})},
       "STATION\\eve (" + eve + ") may write to it"},
      {"another account may change the DACL",
       {ham, true, OwnAnd({Allow(kEve, rights::kWriteDac)})},
       "STATION\\eve (" + eve + ") may write to it"},
      {"another account may take it over",
       {ham, true, OwnAnd({Allow(kEve, rights::kWriteOwner)})},
       "STATION\\eve (" + eve + ") may write to it"},
      {"GENERIC_WRITE",
       {ham, true, OwnAnd({Allow(kUsers, rights::kGenericWrite)})},
       "S-1-5-32-545 may write to it"},
      {"GENERIC_ALL",
       {ham, true, OwnAnd({Allow(kUsers, rights::kGenericAll)})},
       "S-1-5-32-545 may write to it"},
      {"a deny before it does not cover another account's allow",
       {ham,
        true,
        {Deny(kEveryone, rights::kWriteData), Allow(kEve, rights::kWriteData),
         Allow(kHam, rights::kFileAll)}},
       "STATION\\eve (" + eve + ") may write to it"},
      {"an entry of a kind that cannot be judged",
       {ham, true,
        OwnAnd({{AccessEntry::kUnknown, rights::kReadAndExecute, std::string(kEveryone)}})},
       "its access list holds an entry whose rights cannot be told"},
      {"CREATOR OWNER on the file itself",
       {ham, true, OwnAnd({Allow("S-1-3-0", rights::kFileAll)})},
       "S-1-3-0 may write to it"},
  });
}

TEST(WindowsTrust, TellsAnotherAccountsFileFromTheRunningAccounts) {
  struct OwnerRow {
    const char* what;
    FileSecurity file;
    std::optional<std::string> other;
  };
  // An empty owner has two answers: on a volume with access lists it is reported as an owner
  // Windows does not name, and on one without them there is nothing to report.
  const OwnerRow rows[] = {
      {"the account's own", {std::string(kHam), true, Own()}, std::nullopt},
      // Only the owner counts here, not who may write.
      {"its own that others may write",
       {std::string(kHam), true, OwnAnd({Allow(kEveryone, rights::kFileAll)})},
       std::nullopt},
      {"another account's",
       {std::string(kEve), true, {}},
       "STATION\\eve (" + std::string(kEve) + ")"},
      {"Administrators'", {std::string(kAdministratorsSid), true, {}}, "S-1-5-32-544"},
      {"no owner told", {"", true, {}}, "an owner Windows does not name"},
      {"a volume without owners (FAT)", {"", false, {}, false}, std::nullopt},
  };
  // The optionals are compared whole, so a missing answer and a wrong one both show up, and a
  // failing row does not stop the others.
  for (const OwnerRow& row : rows)
    EXPECT_EQ(OtherOwner(row.file, kHam, NameOf), row.other)
        << row.what << ": owner \"" << row.file.ownerSid << "\"";
}

TEST(WindowsTrust, NothingIsTrustedWhenTheRunningAccountIsUnknown) {
  // The same file serves both calls: it is accepted for kHam below, so the refusal can come only
  // from the empty account.
  const FileSecurity file{std::string(kHam), true, Own()};
  EXPECT_EQ(WhyNotOwnFile(file, "", NameOf), "Windows does not tell which account runs arkivate");
  // Nor are the names needed to decide.
  EXPECT_FALSE(WhyNotOwnFile(file, kHam, nullptr));
}

TEST(WindowsTrust, TheDeletionsFilesAreMadeWithADescriptorOnlyTheAccountMayWrite) {
  // For the system account, the account's SID and the SYSTEM SID are the same, so the entries must
  // also pass when two of the three parties coincide.
  for (const std::string_view account : {kHam, kLocalSystemSid}) {
    const FileSecurity made{std::string(account), true, OwnFileEntries(account)};
    EXPECT_FALSE(WhyNotOwnFile(made, account, NameOf)) << account;
    // Nothing in it for anyone else.
    for (const AccessEntry& entry : made.dacl) {
      // Stricter than the check above, which would also accept an entry that lets Everyone read.
      EXPECT_TRUE(entry.sid == account || entry.sid == kLocalSystemSid ||
                  entry.sid == kAdministratorsSid)
          << entry.sid;
    }
  }
  // The text is compared whole, order of entries included. The P after D: protects the DACL from
  // entries the directory would hand down; an inherited Modify for Authenticated Users would get
  // the file refused.
  EXPECT_EQ(OwnFileSddl("S-1-5-21-1-2-3-1001"),
            "O:S-1-5-21-1-2-3-1001D:P(A;;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;;0x1f01ff;;;S-1-5-18)"
            "(A;;0x1f01ff;;;S-1-5-32-544)");
}

}  // namespace
}  // namespace arkivate::windows
