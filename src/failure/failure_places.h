// The register of failure places: every site that raises a Failure, with the
// number the fatal message shows after "pgm-ctr:". An operator reads these
// numbers off the screen and quotes them, so a number, once given, stays
// with its site; a new site takes a free number in its group's range.
#pragma once

namespace arkivate {

enum class Place : int {
  // Text services, 10-49.
  kTextTooLong = 10,  // a text longer than the longest the program handles
  kLeftPart = 11,
  kMidPart = 12,
  kRightPart = 13,
  kRepeatChar = 14,
  kWholeNumber = 20,    // ToWholeNumber outside 16 bits
  kEmptyPattern = 25,   // DeleteMatching
  kNoMatch = 26,        // DeleteMatching
  kDeleteRefused = 27,  // DeleteMatching: the host keeps a name it matched
  kReadPastEnd = 30,    // TextFileReader
  kLineTooLong = 31,    // TextFileReader
  kCutShort = 32,       // TextFileReader: the file shrank under it
  kBadDate = 40,        // TodayText: the host's clock gives no date of a four-digit year

  // The POSIX host, 50-69.
  kPosixOtherDrive = 50,  // a DOS path on a drive the host does not map
  kPosixResolve = 51,
  kPosixOpen = 52,
  kPosixNotRegular = 53,
  kPosixRead = 54,
  kPosixCreate = 55,
  kPosixWrite = 56,
  kPosixSync = 57,
  kPosixCommit = 58,  // naming a finished file
  kPosixList = 59,
  kPosixDelete = 60,
  kPosixStat = 61,
  kPosixWorkingDirectory = 62,
  kPosixLock = 63,
  kPosixLease = 64,
  kPosixMove = 65,  // a held log moved aside

  // The Windows host, 70-89: numbers of its own, so that a number names
  // one site whichever host shows it.
  kWindowsOpen = 70,
  kWindowsRead = 71,
  kWindowsCreate = 72,
  kWindowsWrite = 73,
  kWindowsCommit = 74,
  kWindowsList = 75,
  kWindowsDelete = 76,
  kWindowsMove = 77,

  // The held-back platform of the dry run, 90-99: what the run would meet
  // in the files it would have changed by then.
  kHeldBackOpen = 90,    // a file the run would have removed by then
  kHeldBackUnkept = 91,  // an archive of the run itself, kept as its size alone
  kHeldBackMove = 92,    // a held file moved onto a name that is taken
  kHeldBackRemove = 93,  // a held file's name that the host would not let go
  kHeldBackWrite = 94,   // a replaced file whose temporary name the host refuses

  // Configuration, 100-149.
  kDefaultConfigExists = 100,

  // Schedule, 150-199: it raises nothing of its own.

  // Conversion and deletion, 200-249.
  kArchivePathTooLong = 200,
  kNoSaveDirectory = 201,
  // No memory left for the conversion, in the pass or while its archive is
  // recorded and named (the conversion's last step, as a run sees it).
  kConversionOutOfMemory = 210,
  kDigestFailed = 211,       // the host's SHA-256 library refused
  kChecksumNoteStays = 212,  // the checksum list's note cannot be removed
  kReadOnlyLog = 230,
  kShortLog = 231,
  kEmptyLog = 232,     // a log with no record to archive
  kJournalKept = 233,  // the journal's name, which the host will not let go

  // Run control, 250-299.
  kUnfinishedDeletion = 250,
  kNothingNew = 251,
  kUnsafeDirectory = 252,
};

// The raising sites a place belongs to, each with its range of numbers.
enum class PlaceGroup {
  kTextServices,
  kPosixHost,
  kWindowsHost,
  kHeldBack,
  kConfiguration,
  kConversion,
  kRunControl,
  kUnregistered
};

struct PlaceRange {
  int first;
  int last;
};

constexpr PlaceRange RangeOf(PlaceGroup group) {
  switch (group) {
    case PlaceGroup::kTextServices:
      return {10, 49};
    case PlaceGroup::kPosixHost:
      return {50, 69};
    case PlaceGroup::kWindowsHost:
      return {70, 89};
    case PlaceGroup::kHeldBack:
      return {90, 99};
    case PlaceGroup::kConfiguration:
      return {100, 149};
    case PlaceGroup::kConversion:
      return {200, 249};
    case PlaceGroup::kRunControl:
      return {250, 299};
    case PlaceGroup::kUnregistered:
      break;
  }
  return {0, -1};
}

// No default case: a place added above without a group here does not
// compile (-Wswitch), and any other number is unregistered.
constexpr PlaceGroup GroupOf(Place place) {
  switch (place) {
    case Place::kTextTooLong:
    case Place::kLeftPart:
    case Place::kMidPart:
    case Place::kRightPart:
    case Place::kRepeatChar:
    case Place::kWholeNumber:
    case Place::kEmptyPattern:
    case Place::kNoMatch:
    case Place::kDeleteRefused:
    case Place::kReadPastEnd:
    case Place::kLineTooLong:
    case Place::kCutShort:
    case Place::kBadDate:
      return PlaceGroup::kTextServices;
    case Place::kPosixOtherDrive:
    case Place::kPosixResolve:
    case Place::kPosixOpen:
    case Place::kPosixNotRegular:
    case Place::kPosixRead:
    case Place::kPosixCreate:
    case Place::kPosixWrite:
    case Place::kPosixSync:
    case Place::kPosixCommit:
    case Place::kPosixList:
    case Place::kPosixDelete:
    case Place::kPosixStat:
    case Place::kPosixWorkingDirectory:
    case Place::kPosixLock:
    case Place::kPosixLease:
    case Place::kPosixMove:
      return PlaceGroup::kPosixHost;
    case Place::kWindowsOpen:
    case Place::kWindowsRead:
    case Place::kWindowsCreate:
    case Place::kWindowsWrite:
    case Place::kWindowsCommit:
    case Place::kWindowsList:
    case Place::kWindowsDelete:
    case Place::kWindowsMove:
      return PlaceGroup::kWindowsHost;
    case Place::kHeldBackOpen:
    case Place::kHeldBackUnkept:
    case Place::kHeldBackMove:
    case Place::kHeldBackRemove:
    case Place::kHeldBackWrite:
      return PlaceGroup::kHeldBack;
    case Place::kDefaultConfigExists:
      return PlaceGroup::kConfiguration;
    case Place::kArchivePathTooLong:
    case Place::kNoSaveDirectory:
    case Place::kConversionOutOfMemory:
    case Place::kDigestFailed:
    case Place::kChecksumNoteStays:
    case Place::kReadOnlyLog:
    case Place::kShortLog:
    case Place::kEmptyLog:
    case Place::kJournalKept:
      return PlaceGroup::kConversion;
    case Place::kUnfinishedDeletion:
    case Place::kNothingNew:
    case Place::kUnsafeDirectory:
      return PlaceGroup::kRunControl;
  }
  return PlaceGroup::kUnregistered;
}

}  // namespace arkivate
