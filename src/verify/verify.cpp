/*
 * Compares the archives with their checksum list and reports to the console what it finds.
 * RunVerify reads the list, hashes each listed file with HashOf, then looks through the save
 * directory for logs the list doesn't name, and closes with the counts, the newest archive and the
 * next archiving day. The set of listed names links the first pass to the second. Findings about
 * single files are counted and the run goes on; a Failure that nothing inside handles ends it with
 * a diagnostic and result 1.
 */
#include "verify/verify.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checksums/checksum_list.h"
#include "convert/archive_naming.h"
#include "digest/sha256.h"
#include "failure/failure.h"
#include "platform/shown_path.h"
#include "schedule/day_selection.h"
#include "text/aligned_buffer.h"
#include "text/directory.h"

namespace arkivate {
namespace {

// Large reads: the hash, not the calls, sets the pace.
constexpr std::size_t kVerifyReadSize = 1024 * 1024;

void Line(Console& console, std::string_view text) {
  console.Write(text);
  console.EndLine();
}

// Hashes the file piece by piece, so memory doesn't grow with its size. The buffer is lent by the
// caller and serves every file in turn. Failures to open or read pass on to the caller.
std::string HashOf(Platform& platform, const std::string& path, AlignedBuffer& buffer) {
  const std::unique_ptr<InputFile> file = platform.OpenForReading(path);
  Sha256 sha;
  for (;;) {
    const std::size_t got = file->Read(buffer.data(), buffer.capacity());
    if (got == 0) break;
    // Only the bytes just read are hashed; the rest of the buffer may still hold an earlier piece
    // or another file.
    sha.Update(std::string_view(buffer.data(), got));
  }
  return sha.HexDigest();
}

// Accepts eight digits and ".LOG" in capitals, such as 20240305.LOG. The size is tested first, so
// the later steps can count on 12 characters. The digits aren't checked to be a real date.
bool IsStampName(std::string_view name) {
  return name.size() == 12 && name.substr(8) == ".LOG" &&
         std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Gives the MM-DD-YYYY form that NextArchivingDay also takes apart, for example 03-05-2024. Its
// result is compared with the run date as text, so the zeros in front matter.
std::string DateText(const CalendarDate& date) {
  return TwoDigits(date.month) + "-" + TwoDigits(date.day) + "-" + std::to_string(date.year);
}

// The month must be 1 to 12, as it indexes the month lengths. From 12-31-2024 the day becomes 32,
// which resets it to 1; the month becomes 13, which resets it to 1 and moves the year to 2025.
CalendarDate NextDay(CalendarDate date) {
  const MonthLengths lengths = MonthLengthsFor(date.year);
  if (++date.day > lengths[date.month - 1]) {
    date.day = 1;
    if (++date.month > 12) {
      date.month = 1;
      ++date.year;
    }
  }
  return date;
}

// The first day from `runDate` on (from the day after, when `runDate`'s
// archive is made already) that the day list selects, within two months
// (every day of a month comes in that time); nothing when none is.
std::optional<std::string> NextArchivingDay(std::string_view dayList, std::string_view runDate,
                                            bool convertedToday) {
  // The fixed positions below need all 10 characters: month at 0, day at 3, year at 6.
  if (runDate.size() != 10) return std::nullopt;
  CalendarDate date;
  date.month = std::stoi(std::string(runDate.substr(0, 2)));
  date.day = std::stoi(std::string(runDate.substr(3, 2)));
  date.year = std::stoi(std::string(runDate.substr(6, 4)));
  // NextDay would index outside the month lengths with any other month.
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (convertedToday) date = NextDay(date);
  // From 06-01, a list that selects only the 31st is met at 07-31, when i is 60, so 62 tries are
  // enough.
  for (int i = 0; i < 62; ++i, date = NextDay(date)) {
    const std::string text = DateText(date);
    if (IsArchiveDay(dayList, text)) return text;
  }
  return std::nullopt;
}

}  // namespace

int RunVerify(Platform& platform, Console& console, const Settings& settings,
              std::string_view runDate, bool quiet) {
  // Set for trouble with the list itself; trouble with archives is kept in the counts. Both decide
  // the result at the end.
  bool failed = false;
  std::size_t intact = 0, changed = 0, missing = 0, unlisted = 0;
  try {
    const ArchivePaths paths =
        MakeArchivePaths(MakeArchiveStamp(runDate), settings.currentDir, settings.logName,
                         settings.savePath, settings.savePathAsWritten);
    const ChecksumFiles files = ChecksumFilesIn(SplitLastPart(paths.archivePath).directory);
    Line(console, "Checksum list: " + PathBesideHost(files.list, ""));
    const OwnFile own = platform.ReadOwnFile(files.list);
    // Stays as constructed unless the list is this user's own. The steps below run in each case,
    // so the directory and the next archiving day are reported even without a usable list.
    ChecksumListReading reading;
    switch (own.kind) {
      case OwnFile::kNone:
        Line(console,
             "NO LIST   no archive is listed yet: each run from this version on lists "
             "its archive");
        break;
      case OwnFile::kNotOurs:
        Line(console,
             "UNREADABLE  the list is not this user's own, so it proves nothing: " + own.why);
        // A list that isn't this user's own makes the run fail, while having no list yet does not.
        failed = true;
        break;
      case OwnFile::kOurs:
        reading = ReadChecksumList(own.bytes);
        break;
    }
    if (reading.damagedLine > 0) {
      Line(console, "DAMAGED   line " + std::to_string(reading.damagedLine) +
                        " of the list is no checksum line");
      failed = true;
    }
    if (!reading.torn.empty() && !quiet)
      Line(console, "TORN      the list's last line was cut short; the next run finishes it");

    AlignedBuffer buffer(kVerifyReadSize);
    std::set<std::string> listed;
    for (const ChecksumEntry& entry : reading.entries) {
      // Names are kept in capitals so that the directory pass finds them whatever their case. Each
      // entry goes in before its file is examined, so a name whose file can't be read isn't
      // reported as unlisted too.
      listed.insert(AsciiUpperCase(entry.name));
      const std::string path = files.saveDirectory + entry.name;
      if (!platform.Examine(path)) {
        Line(console, "MISSING   " + entry.name);
        ++missing;
        continue;
      }
      std::string digest;
      // Caught here so that one unreadable archive counts as missing and the remaining entries are
      // still checked; the outer handler would end the whole run.
      try {
        digest = HashOf(platform, path, buffer);
      } catch (const Failure& failure) {
        Line(console, "MISSING   " + entry.name + ": cannot be read: " + failure.what());
        ++missing;
        continue;
      }
      // The digests are compared as text, so both must use the same letter case.
      if (digest == entry.digest) {
        if (!quiet) Line(console, "OK        " + entry.name);
        ++intact;
      } else {
        Line(console, "CHANGED   " + entry.name);
        ++changed;
      }
    }

    // What a stopped run noted is listed by the next run.
    std::string noted;
    // Without a note that is this user's own and can be parsed, noted stays empty and matches none
    // of the names below.
    if (const OwnFile note = platform.ReadOwnFile(files.note); note.kind == OwnFile::kOurs) {
      if (const auto archive = ParseChecksumNote(note.bytes)) noted = AsciiUpperCase(archive->name);
    }
    // One separator before the pattern: the built-in save path ends in one
    // already, and a doubled one is no directory to Windows' listing.
    std::string directory = files.saveDirectory;
    while (directory.size() > 1 && directory.ends_with("\\\\")) directory.pop_back();
    const std::vector<std::string> archives = platform.MatchingNames(directory + "*.LOG");
    for (const std::string& name : archives) {
      if (listed.count(AsciiUpperCase(name))) continue;
      // Counted before the test for quiet, so the summary gives the full number even when the
      // lines are left out.
      ++unlisted;
      if (quiet) continue;
      Line(console, "UNLISTED  " + name +
                        (AsciiUpperCase(name) == noted
                             ? ": a stopped run noted it, and the next run lists it"
                             : ": made before this version or by hand; see the manual page to "
                               "list it"));
    }

    Line(console, std::to_string(intact) + " intact, " + std::to_string(changed) + " changed, " +
                      std::to_string(missing) + " missing, " + std::to_string(unlisted) +
                      " not listed");
    // Year, month and day stand in that order at a fixed width, so the greatest name is also the
    // latest date. Names of another form are passed over, as they could sort behind every date.
    std::string newest;
    for (const std::string& name : archives)
      if (IsStampName(name) && name > newest) newest = name;
    if (newest.empty()) {
      Line(console, "Newest archive: none");
    } else {
      // Rearranges the name into the usual date form: 20240305.LOG is shown as the log of
      // 03-05-2024.
      Line(console, "Newest archive: " + newest + ", the log of " + newest.substr(4, 2) + "-" +
                        newest.substr(6, 2) + "-" + newest.substr(0, 4));
    }
    // Today's run, once it has made today's archive, converts nothing more.
    const auto next = NextArchivingDay(
        settings.saveDays, runDate,
        IsArchiveDay(settings.saveDays, runDate) && IsAlreadyConverted(platform, paths));
    // The search starts at the run date unless that day is selected and its archive exists
    // already, so "(today)" means that today's archive is still to be made.
    Line(console, "Next archiving day: " + (next ? *next + (*next == runDate ? " (today)" : "")
                                                 : std::string("none: DAYS= selects no day")));
  } catch (const Failure& failure) {
    platform.WriteDiagnostic(Severity::kFailure,
                             std::string("arkivate: cannot verify: ") + failure.what());
    return 1;
  }
  // Unlisted archives and a torn last line don't count as failures: 5 intact and 2 unlisted give
  // 0, while a single missing or changed archive gives 1.
  return failed || changed > 0 || missing > 0 ? 1 : 0;
}

}  // namespace arkivate
