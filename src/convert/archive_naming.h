// Naming the archive after the day before the run, forming the source and
// archive paths, and finding an archive made earlier for the same day.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace arkivate {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

using MonthLengths = std::array<int, 12>;

// January to December; February has 29 days in every Gregorian leap year.
MonthLengths MonthLengthsFor(int year);

// The date one day earlier, with February's length taken from `lengths`.
CalendarDate PreviousDay(CalendarDate date, const MonthLengths& lengths);

// "YYYYMMDD" of the day before the run date "MM-DD-YYYY":
// "03-15-1997" -> "19970314", "03-01-2000" -> "20000229".
std::string MakeArchiveStamp(std::string_view runDate);

struct ArchivePaths {
  std::string fileName;    // stamp + ".LOG"
  std::string sourcePath;  // currentDir + logName
  // The archive as the host is given it: savePathAsWritten + "\" + fileName,
  // so that of two directories whose names differ only in letter case the
  // one written is used.
  std::string archivePath;
  std::string shownArchivePath;  // savePath + "\" + fileName, as the success report shows it
};

// `savePathAsWritten` is `savePath` in its own letter case; empty: the same.
// Code 15 when the archive path is longer than a text may be; the source
// path is checked apart (CheckSourcePath), since a day that finds its
// archive made already never needs it.
ArchivePaths MakeArchivePaths(std::string_view stamp, std::string_view currentDir,
                              std::string_view logName, std::string_view savePath,
                              std::string_view savePathAsWritten = {});

// Code 15 when the source path is longer than a text may be.
void CheckSourcePath(const ArchivePaths& paths);

// True when the save directory holds a regular file of the archive's name.
// Code 76 when the save directory does not exist.
bool IsAlreadyConverted(Platform& platform, const ArchivePaths& paths);

}  // namespace arkivate
