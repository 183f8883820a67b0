#include "convert/archive_naming.h"

#include "failure/failure.h"
#include "platform/shown_path.h"
#include "text/directory.h"
#include "text/numbers.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A date part without the sign position, with leading zeros up to `width`.
std::string StampPart(int value, std::size_t width) {
  std::string text = NumberToText(static_cast<float>(value)).substr(1);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

MonthLengths MonthLengthsFor(int year) {
  MonthLengths lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (IsLeapYear(year)) lengths[1] = 29;
  return lengths;
}

CalendarDate PreviousDay(CalendarDate date, const MonthLengths& lengths) {
  if (--date.day == 0) {
    if (--date.month == 0) {
      --date.year;
      date.month = 12;
    }
    date.day = lengths[static_cast<std::size_t>(date.month - 1)];
  }
  return date;
}

std::string MakeArchiveStamp(std::string_view runDate) {
  CalendarDate date;
  date.month = ToWholeNumber(TextToNumber(MidPart(runDate, 1, 2)));
  date.day = ToWholeNumber(TextToNumber(MidPart(runDate, 4, 2)));
  date.year = ToWholeNumber(TextToNumber(MidPart(runDate, 7, 4)));
  const CalendarDate archiveDate = PreviousDay(date, MonthLengthsFor(date.year));
  return StampPart(archiveDate.year, 0) + StampPart(archiveDate.month, 2) +
         StampPart(archiveDate.day, 2);
}

ArchivePaths MakeArchivePaths(std::string_view stamp, std::string_view currentDir,
                              std::string_view logName, std::string_view savePath,
                              std::string_view savePathAsWritten) {
  ArchivePaths paths;
  paths.fileName = std::string(stamp) + ".LOG";
  paths.sourcePath = std::string(currentDir) + std::string(logName);
  // Used exactly as formed: the built-in save path ends in "\", so this path
  // then has two in a row, which the file system takes as one.
  paths.shownArchivePath = std::string(savePath) + "\\" + paths.fileName;
  paths.archivePath = savePathAsWritten.empty()
                          ? paths.shownArchivePath
                          : std::string(savePathAsWritten) + "\\" + paths.fileName;
  CheckTextLength(paths.archivePath.size(), Place::kArchivePathTooLong, "the archive path");
  return paths;
}

void CheckSourcePath(const ArchivePaths& paths) {
  CheckTextLength(paths.sourcePath.size(), Place::kArchivePathTooLong, "the source path");
}

bool IsAlreadyConverted(Platform& platform, const ArchivePaths& paths) {
  try {
    return !FirstMatchingName(platform, paths.archivePath).empty();
  } catch (const Failure& failure) {
    if (failure.code() != kPathNotFound) throw;
    // The usual cause: PATH= names a directory that was never made. Said so,
    // rather than as a search for the archive's name; anything else (a
    // file where the directory should be) keeps the host's own words.
    std::string directory(SplitLastPart(paths.archivePath).directory);
    while (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
           directory[directory.size() - 2] != ':') {
      directory.pop_back();
    }
    bool missing = true;
    try {
      missing = !platform.Examine(directory);
    } catch (const Failure& parent) {
      missing = parent.code() == kPathNotFound;
    }
    if (!missing) throw;
    Fail(kPathNotFound, Place::kNoSaveDirectory,
         "the save directory " + ShownPath(platform, directory) +
             " does not exist; make it, or name another in PATH=");
  }
}

}  // namespace arkivate
