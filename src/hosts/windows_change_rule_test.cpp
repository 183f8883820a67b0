/*
 * Runs the change rule over tables of hand-made facts and compares each answer with the refusal
 * expected, without asking Windows anything. Small builders start from a folder's rights and add a
 * file, a directory, a volume's refusal or a path past the limit; they take and return records by
 * value, so they nest freely. Rows for RefusalOf go through one shared checker, which compares
 * both the error and the step that fails. Removal and the path limit have tests of their own,
 * since their answers have another shape.
 */
#include "hosts/windows_change_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace arkivate::windows {
namespace {

// What an account is given on a folder or a file, as AccessCheck tells it.
// "Read & execute" as Users have it on a folder under C:\, and "Modify"
// (no FILE_DELETE_CHILD: that is only in Full control).
constexpr std::uint32_t kReadAndExecute = 0x001200A9;
// Its 0x00010000 bit is DELETE, so a file with this mask goes by its own right, while a folder
// with it takes new files (0x2) but does not let a file go on its account.
constexpr std::uint32_t kModify = 0x001301BF;
// Holds all four bits the rule asks for (0x2, 0x4, 0x40 and 0x10000), so where both folder and
// file have it, a refusal must come from something other than rights.
constexpr std::uint32_t kFullControl = 0x001F01FF;
// A media that refuses with its own words: a CD's file system says access
// is denied, a write-protected disk that it is write protected.
constexpr std::uint32_t kCdRefusal = errors::kAccessDenied;

// The mask counts because `told` is set: Given(0) would lack every right, whereas kNotTold, whose
// mask is also 0, refuses nothing.
Rights Given(std::uint32_t mask) { return {true, mask}; }
constexpr Rights kNotTold{};

// The name is left free and the volume takes writes; the builders below change only what their row
// is about.
ChangeFacts Folder(Rights folder) {
  ChangeFacts facts;
  facts.folder = folder;
  return facts;
}

// The one builder that sets `exists`, which sends an append down the branch that asks the file's
// rights instead of the folder's.
ChangeFacts FileIn(Rights folder, Rights file, bool readOnly = false) {
  ChangeFacts facts = Folder(folder);
  facts.exists = true;
  facts.readOnly = readOnly;
  facts.file = file;
  return facts;
}

// A refusal of 0 would mean a volume that takes writes, so rows pass a real error.
ChangeFacts OnVolume(std::uint32_t refusal, ChangeFacts facts) {
  facts.volumeRefusal = refusal;
  return facts;
}

ChangeFacts PastLimit(ChangeFacts facts) {
  facts.pastPathLimit = true;
  return facts;
}

// The directory itself is given full control, so that with a folder of full control the refusal
// can come from the `directory` flag alone.
ChangeFacts DirectoryIn(Rights folder) {
  ChangeFacts facts = FileIn(folder, Given(kFullControl));
  facts.directory = true;
  return facts;
}

// Hexadecimal without a prefix: kModify is shown as "1301bf". Eight digits and the NUL fit well
// within the 16 characters.
std::string Shown(const Rights& rights) {
  if (!rights.told) return "not told";
  char mask[16];
  std::snprintf(mask, sizeof mask, "%x", static_cast<unsigned>(rights.granted));
  return mask;
}

// A journal in a folder with kModify, itself with kFullControl, reads "folder 1301bf, a file
// 1f01ff", so a failed row shows what the rule was given.
std::string Shown(const ChangeFacts& facts) {
  return std::string(facts.pastPathLimit ? "past MAX_PATH, " : "") +
         (facts.volumeRefusal ? "volume refuses " + std::to_string(facts.volumeRefusal) + ", "
                              : "") +
         "folder " + Shown(facts.folder) +
         (facts.exists ? std::string(facts.directory ? ", a directory " : ", a file ") +
                             Shown(facts.file) + (facts.readOnly ? " read-only" : "")
                       : ", the name free");
}

struct Row {
  const char* what;
  ChangeKind kind;
  ChangeFacts facts;
  std::optional<Refusal> refusal;  // nothing: it would go through
};

const char* KindOf(ChangeKind kind) {
  return kind == ChangeKind::kCreate    ? "create"
         : kind == ChangeKind::kReplace ? "replace"
                                        : "append";
}

// A refusal that is expected but missing ends the run over this table, because the lines after
// ASSERT_TRUE read through `refusal`; the other mismatches are reported and the next row is tried.
void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const std::string shown =
        std::string(row.what) + " (" + KindOf(row.kind) + ", " + Shown(row.facts) + ")";
    const auto refusal = RefusalOf(row.kind, row.facts);
    if (!row.refusal) {
      // The message is built only when the expectation fails, and then `refusal` has a value to
      // read.
      EXPECT_FALSE(refusal) << shown << ": refused with " << refusal->error;
    } else {
      ASSERT_TRUE(refusal) << shown << ": would go through";
      EXPECT_EQ(refusal->error, row.refusal->error) << shown;
      EXPECT_EQ(refusal->step, row.refusal->step) << shown;
    }
  }
}

constexpr auto kMake = ChangeStep::kMake;
constexpr auto kName = ChangeStep::kName;
constexpr auto kCreate = ChangeKind::kCreate;
constexpr auto kReplace = ChangeKind::kReplace;
constexpr auto kAppend = ChangeKind::kAppend;

// Both ways to let a file go are covered: by DELETE on the journal where the folder lacks 0x40,
// and by 0x40 on the folder where the journal lacks DELETE. The append to an existing log passes
// in a folder with kReadAndExecute, which lacks 0x2, because no file is made there.
TEST(WindowsChangeRule, ChangesThatGoThrough) {
  ExpectRows({
      {"a folder this account may change", kCreate, Folder(Given(kModify)), std::nullopt},
      {"a journal over its own", kReplace, FileIn(Given(kModify), Given(kFullControl)),
       std::nullopt},
      // Windows lets a file go with FILE_DELETE_CHILD on its folder, whatever
      // the file says.
      {"a journal this account may not delete, in a folder it has full control of", kReplace,
       FileIn(Given(kFullControl), Given(kReadAndExecute)), std::nullopt},
      {"records joined to the log", kAppend, FileIn(Given(kReadAndExecute), Given(kModify)),
       std::nullopt},
      {"a log made by the append", kAppend, Folder(Given(kModify)), std::nullopt},
      // Rights Windows does not tell (FAT, a share) refuse nothing.
      {"a folder whose rights are not told", kCreate, Folder(kNotTold), std::nullopt},
      {"a file whose rights are not told", kReplace, FileIn(Given(kModify), kNotTold),
       std::nullopt},
      {"an append to a file whose rights are not told", kAppend,
       FileIn(Given(kReadAndExecute), kNotTold), std::nullopt},
  });
}

// Rows with several causes at once fix the order of the checks: the temporary past MAX_PATH also
// has a write-protected volume and a closed folder, yet must give 206. The CD row leaves the
// folder's rights untold, as its error equals that of an access list and could otherwise come from
// either.
TEST(WindowsChangeRule, RefusesWhatTheChangeWouldMeet) {
  constexpr std::uint32_t denied = errors::kAccessDenied;
  constexpr std::uint32_t protectedMedia = errors::kWriteProtect;
  constexpr std::uint32_t tooLong = errors::kFileNameTooLong;
  ExpectRows({
      // A folder whose access list lets this account read alone.
      {"an archive in a folder closed to this account", kCreate, Folder(Given(kReadAndExecute)),
       Refusal{denied, kMake}},
      {"a journal in a folder closed to this account", kReplace,
       FileIn(Given(kReadAndExecute), Given(kFullControl)), Refusal{denied, kMake}},
      {"a log made by the append in a folder closed to it", kAppend, Folder(Given(kReadAndExecute)),
       Refusal{denied, kMake}},
      // The volume's own words, before any access list.
      {"an archive on a write-protected disk", kCreate,
       OnVolume(protectedMedia, Folder(Given(kFullControl))), Refusal{protectedMedia, kMake}},
      {"an archive on a CD", kCreate, OnVolume(kCdRefusal, Folder(kNotTold)),
       Refusal{kCdRefusal, kMake}},
      {"a journal on a write-protected disk", kReplace,
       OnVolume(protectedMedia, FileIn(Given(kFullControl), Given(kFullControl))),
       Refusal{protectedMedia, kMake}},
      {"an append on a write-protected disk", kAppend,
       OnVolume(protectedMedia, FileIn(Given(kFullControl), Given(kFullControl))),
       Refusal{protectedMedia, kMake}},
      // The path is refused before the volume is reached.
      {"an archive's temporary past MAX_PATH", kCreate,
       PastLimit(OnVolume(protectedMedia, Folder(Given(kReadAndExecute)))),
       Refusal{tooLong, kMake}},
      {"a journal past MAX_PATH", kReplace, PastLimit(Folder(Given(kModify))),
       Refusal{tooLong, kMake}},
      {"a log past MAX_PATH made by the append", kAppend, PastLimit(Folder(Given(kModify))),
       Refusal{tooLong, kMake}},
      // Replaced: the file under the name goes when the new one is moved
      // over it.
      {"a journal that neither it nor its folder lets go", kReplace,
       FileIn(Given(kModify), Given(kReadAndExecute)), Refusal{denied, kName}},
      {"a read-only journal", kReplace, FileIn(Given(kFullControl), Given(kFullControl), true),
       Refusal{denied, kName}},
      {"a directory under the journal's name", kReplace, DirectoryIn(Given(kFullControl)),
       Refusal{denied, kName}},
      // Appended to: the file's own rights, whatever the folder's.
      {"an append to a file this account may only read", kAppend,
       FileIn(Given(kFullControl), Given(kReadAndExecute)), Refusal{denied, kMake}},
      {"an append to a read-only file", kAppend,
       FileIn(Given(kFullControl), Given(kFullControl), true), Refusal{denied, kMake}},
      {"an append to a directory", kAppend, DirectoryIn(Given(kFullControl)),
       Refusal{denied, kMake}},
  });
}

// Only DELETE on the file and FILE_DELETE_CHILD on the folder matter here: a folder with
// kReadAndExecute, where no file could be made, still lets a file with kModify go.
TEST(WindowsChangeRule, RemovalTakesEitherRightAndAVolumeThatTakesWrites) {
  // RemovalRefusal gives a bare error with no step, so Row does not fit.
  struct RemovalRow {
    const char* what;
    ChangeFacts facts;
    std::optional<std::uint32_t> error;
  };
  const std::vector<RemovalRow> rows = {
      {"nothing has the name", Folder(Given(kReadAndExecute)), std::nullopt},
      {"a file it may delete", FileIn(Given(kReadAndExecute), Given(kModify)), std::nullopt},
      {"a folder it may delete from", FileIn(Given(kFullControl), Given(kReadAndExecute)),
       std::nullopt},
      {"rights not told", FileIn(kNotTold, kNotTold), std::nullopt},
      {"only the file's rights told, and they grant it", FileIn(kNotTold, Given(kModify)),
       std::nullopt},
      {"neither lets it go", FileIn(Given(kModify), Given(kReadAndExecute)), errors::kAccessDenied},
      {"read-only", FileIn(Given(kFullControl), Given(kFullControl), true), errors::kAccessDenied},
      {"a directory", DirectoryIn(Given(kFullControl)), errors::kAccessDenied},
      {"a write-protected disk", OnVolume(errors::kWriteProtect, FileIn(kNotTold, kNotTold)),
       errors::kWriteProtect},
      {"a CD, read-only file", OnVolume(kCdRefusal, FileIn(kNotTold, kNotTold, true)), kCdRefusal},
  };
  for (const RemovalRow& row : rows) {
    const std::string shown = std::string(row.what) + " (" + Shown(row.facts) + ")";
    // Two empty optionals compare equal, so rows that expect no refusal need no branch, and a
    // failed row does not stop the rest.
    EXPECT_EQ(RemovalRefusal(row.facts), row.error) << shown;
  }
}

TEST(WindowsChangeRule, APathAndItsNulFitInMaxPath) {
  // The lengths stand on both sides of the limit: 259 characters and the NUL make 260 and fit,
  // while 260 and the NUL make 261 and do not.
  for (const std::size_t length : {3u, 258u, 259u, 260u, 300u}) {
    EXPECT_EQ(PastPathLimit(std::string(length, 'x')), length >= 260) << length << " characters";
  }
}

}  // namespace
}  // namespace arkivate::windows
