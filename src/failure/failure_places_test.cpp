/*
 * Pins the numbers and groups of the failure places, and the way a Failure carries them, against a
 * table written out by hand. The register's own lookups, GroupOf and RangeOf, are checked against
 * that table in one direction, and the register is scanned for places the table lacks in the
 * other. Further tests keep numbers unique and group ranges apart, since a number alone must lead
 * back to one site and one group. The compile-time checks on argument order need no run: breaking
 * one stops the build.
 */
#include "failure/failure_places.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include "failure/failure.h"

namespace arkivate {
namespace {

// One expected row. The values are typed in and not computed from the enum, so renumbering a place
// has to be done here as well.
struct PlaceRow {
  Place place;
  // Used only in the messages of failed checks; nothing compares it with the enumerator's
  // spelling.
  const char* name;
  int shown;  // what "Error N at pgm-ctr: M" shows for it
  PlaceGroup group;
};

// Every place, with the number an operator sees: a number changed by mistake
// fails here.
const PlaceRow kEveryPlace[] = {
    {Place::kTextTooLong, "kTextTooLong", 10, PlaceGroup::kTextServices},
    {Place::kLeftPart, "kLeftPart", 11, PlaceGroup::kTextServices},
    {Place::kMidPart, "kMidPart", 12, PlaceGroup::kTextServices},
    {Place::kRightPart, "kRightPart", 13, PlaceGroup::kTextServices},
    {Place::kRepeatChar, "kRepeatChar", 14, PlaceGroup::kTextServices},
    {Place::kWholeNumber, "kWholeNumber", 20, PlaceGroup::kTextServices},
    {Place::kEmptyPattern, "kEmptyPattern", 25, PlaceGroup::kTextServices},
    {Place::kNoMatch, "kNoMatch", 26, PlaceGroup::kTextServices},
    {Place::kDeleteRefused, "kDeleteRefused", 27, PlaceGroup::kTextServices},
    {Place::kReadPastEnd, "kReadPastEnd", 30, PlaceGroup::kTextServices},
    {Place::kLineTooLong, "kLineTooLong", 31, PlaceGroup::kTextServices},
    {Place::kCutShort, "kCutShort", 32, PlaceGroup::kTextServices},
    {Place::kBadDate, "kBadDate", 40, PlaceGroup::kTextServices},
    {Place::kPosixOtherDrive, "kPosixOtherDrive", 50, PlaceGroup::kPosixHost},
    {Place::kPosixResolve, "kPosixResolve", 51, PlaceGroup::kPosixHost},
    {Place::kPosixOpen, "kPosixOpen", 52, PlaceGroup::kPosixHost},
    {Place::kPosixNotRegular, "kPosixNotRegular", 53, PlaceGroup::kPosixHost},
    {Place::kPosixRead, "kPosixRead", 54, PlaceGroup::kPosixHost},
    {Place::kPosixCreate, "kPosixCreate", 55, PlaceGroup::kPosixHost},
    {Place::kPosixWrite, "kPosixWrite", 56, PlaceGroup::kPosixHost},
    {Place::kPosixSync, "kPosixSync", 57, PlaceGroup::kPosixHost},
    {Place::kPosixCommit, "kPosixCommit", 58, PlaceGroup::kPosixHost},
    {Place::kPosixList, "kPosixList", 59, PlaceGroup::kPosixHost},
    {Place::kPosixDelete, "kPosixDelete", 60, PlaceGroup::kPosixHost},
    {Place::kPosixStat, "kPosixStat", 61, PlaceGroup::kPosixHost},
    {Place::kPosixWorkingDirectory, "kPosixWorkingDirectory", 62, PlaceGroup::kPosixHost},
    {Place::kPosixLock, "kPosixLock", 63, PlaceGroup::kPosixHost},
    {Place::kPosixLease, "kPosixLease", 64, PlaceGroup::kPosixHost},
    {Place::kPosixMove, "kPosixMove", 65, PlaceGroup::kPosixHost},
    {Place::kWindowsOpen, "kWindowsOpen", 70, PlaceGroup::kWindowsHost},
    {Place::kWindowsRead, "kWindowsRead", 71, PlaceGroup::kWindowsHost},
    {Place::kWindowsCreate, "kWindowsCreate", 72, PlaceGroup::kWindowsHost},
    {Place::kWindowsWrite, "kWindowsWrite", 73, PlaceGroup::kWindowsHost},
    {Place::kWindowsCommit, "kWindowsCommit", 74, PlaceGroup::kWindowsHost},
    {Place::kWindowsList, "kWindowsList", 75, PlaceGroup::kWindowsHost},
    {Place::kWindowsDelete, "kWindowsDelete", 76, PlaceGroup::kWindowsHost},
    {Place::kWindowsMove, "kWindowsMove", 77, PlaceGroup::kWindowsHost},
    {Place::kHeldBackOpen, "kHeldBackOpen", 90, PlaceGroup::kHeldBack},
    {Place::kHeldBackUnkept, "kHeldBackUnkept", 91, PlaceGroup::kHeldBack},
    {Place::kHeldBackMove, "kHeldBackMove", 92, PlaceGroup::kHeldBack},
    {Place::kHeldBackRemove, "kHeldBackRemove", 93, PlaceGroup::kHeldBack},
    {Place::kHeldBackWrite, "kHeldBackWrite", 94, PlaceGroup::kHeldBack},
    {Place::kDefaultConfigExists, "kDefaultConfigExists", 100, PlaceGroup::kConfiguration},
    {Place::kArchivePathTooLong, "kArchivePathTooLong", 200, PlaceGroup::kConversion},
    {Place::kNoSaveDirectory, "kNoSaveDirectory", 201, PlaceGroup::kConversion},
    {Place::kConversionOutOfMemory, "kConversionOutOfMemory", 210, PlaceGroup::kConversion},
    {Place::kDigestFailed, "kDigestFailed", 211, PlaceGroup::kConversion},
    {Place::kChecksumNoteStays, "kChecksumNoteStays", 212, PlaceGroup::kConversion},
    {Place::kReadOnlyLog, "kReadOnlyLog", 230, PlaceGroup::kConversion},
    {Place::kShortLog, "kShortLog", 231, PlaceGroup::kConversion},
    {Place::kEmptyLog, "kEmptyLog", 232, PlaceGroup::kConversion},
    {Place::kJournalKept, "kJournalKept", 233, PlaceGroup::kConversion},
    {Place::kUnfinishedDeletion, "kUnfinishedDeletion", 250, PlaceGroup::kRunControl},
    {Place::kNothingNew, "kNothingNew", 251, PlaceGroup::kRunControl},
    {Place::kUnsafeDirectory, "kUnsafeDirectory", 252, PlaceGroup::kRunControl},
};

TEST(FailurePlaces, EachShowsItsNumberWithinItsGroupsRange) {
  for (const PlaceRow& row : kEveryPlace) {
    // For kPosixWrite this is 56, which must equal the row's number and also come back from a
    // Failure built with that place.
    const int number = static_cast<int>(row.place);
    EXPECT_EQ(number, row.shown) << row.name;
    EXPECT_EQ(GroupOf(row.place), row.group) << row.name;
    // The range is looked up through GroupOf, not row.group, so it is the register's own answers
    // that have to agree with each other. Both ends belong to the range.
    const PlaceRange range = RangeOf(GroupOf(row.place));
    EXPECT_GE(number, range.first) << row.name;
    EXPECT_LE(number, range.last) << row.name;
    // The code and the text are arbitrary here: the place must come through unchanged whatever
    // accompanies them.
    EXPECT_EQ(Failure(kAccessDenied, row.place, "x").place(), row.shown) << row.name;
  }
}

TEST(FailurePlaces, NoTwoSitesShareANumber) {
  std::set<int> seen;
  for (const PlaceRow& row : kEveryPlace) {
    // C++ lets two enumerators have the same value, so the compiler would not object to a shared
    // number. The insert reports false for the second one, and the message names that later row. A
    // place listed twice fails the same way.
    EXPECT_TRUE(seen.insert(static_cast<int>(row.place)).second) << row.name;
  }
}

// The table above holds every place of the register: a place added there
// and not here fails.
TEST(FailurePlaces, TheTableHoldsEveryRegisteredPlace) {
  std::set<int> listed;
  for (const PlaceRow& row : kEveryPlace) listed.insert(static_cast<int>(row.place));
  // Covers 0 to 999, well past the highest number in the table, 252. A place numbered 1000 or more
  // needs this bound raised to be looked at.
  for (int number = 0; number < 1000; ++number) {
    // Most numbers name no place and are passed over: 14 must be in the table, while 15 is skipped
    // because the register answers kUnregistered for it.
    if (GroupOf(static_cast<Place>(number)) == PlaceGroup::kUnregistered) continue;
    EXPECT_TRUE(listed.count(number)) << "place " << number << " is not in the table";
  }
}

TEST(FailurePlaces, GroupRangesDoNotOverlap) {
  // Listed by hand, with kUnregistered left out: a new group is compared with the others only once
  // it is added here.
  const PlaceGroup groups[] = {PlaceGroup::kTextServices,  PlaceGroup::kPosixHost,
                               PlaceGroup::kWindowsHost,   PlaceGroup::kHeldBack,
                               PlaceGroup::kConfiguration, PlaceGroup::kConversion,
                               PlaceGroup::kRunControl};
  for (const PlaceGroup a : groups) {
    for (const PlaceGroup b : groups) {
      // A range always overlaps itself.
      if (a == b) continue;
      // Strict, because both ends are inclusive: ranges ending at 69 and beginning at 70 are
      // apart, but two that both contain 70 are not.
      const bool apart = RangeOf(a).last < RangeOf(b).first || RangeOf(b).last < RangeOf(a).first;
      EXPECT_TRUE(apart) << static_cast<int>(a) << " and " << static_cast<int>(b);
    }
  }
}

// A code and a place cannot be given the wrong way round, nor as bare numbers.
static_assert(std::is_constructible_v<Failure, FailureCode, Place, std::string>);
// The accepted order is asserted first, so this refusal comes from the swapped arguments and not
// from the string.
static_assert(!std::is_constructible_v<Failure, Place, FailureCode, std::string>);
static_assert(!std::is_constructible_v<Failure, int, int, std::string>);
// A correct code does not excuse a bare number as the place.
static_assert(!std::is_constructible_v<Failure, FailureCode, int, std::string>);
// Fail has its own parameter list, so it is checked separately from the constructor. Taking its
// address this way works only while Fail has no overloads.
static_assert(!std::is_invocable_v<decltype(&Fail), Place, FailureCode, const std::string&>);
static_assert(!std::is_invocable_v<decltype(&Fail), int, int, const std::string&>);

TEST(Failure, KeepsItsCodePlaceAndDiagnostic) {
  // The code is 61 and the place 56, so storing one in the other's field would show.
  const Failure failure(kDiskFull, Place::kPosixWrite, "cannot write X: No space left on device");
  EXPECT_EQ(failure.code(), 61);
  EXPECT_EQ(failure.place(), 56);
  // The text comes back exactly as given, with neither number added to it.
  EXPECT_STREQ(failure.what(), "cannot write X: No space left on device");
}

}  // namespace
}  // namespace arkivate
