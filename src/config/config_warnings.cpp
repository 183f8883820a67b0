#include "config/config_warnings.h"

#include <vector>

#include "config/config_reader.h"
#include "schedule/day_selection.h"
#include "text/numbers.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr std::size_t kQuoteLimit = 60;   // a longer line is quoted by its start
constexpr std::size_t kShownEntries = 4;  // bad DAYS= entries named one by one
constexpr std::size_t kLabelMinimum = 4;  // the label rule of the column lines
constexpr std::size_t kDayDigitsMax = 2;

// The names of the keys that take an "=", and EVERY, as a user writes them.
constexpr std::string_view kNames[] = {"XCALLS", "XSTART", "XCLEAR", "XDATES", "XOTHER", "LOG",
                                       "PATH",   "DAYS",   "KILL",   "DEL",    "EVERY"};
constexpr std::string_view kEvery = "EVERY";

constexpr std::string_view kEveryTakes = "EVERY takes 1 to 7 or 10, and ALL means every day";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsWordChar(char c) { return IsUpperLetter(c) || IsDigit(c) || c == '_' || c == '-'; }
bool IsAlphanumeric(char c) {
  const char upper = static_cast<char>(UpperCaseByte(static_cast<unsigned char>(c)));
  return IsUpperLetter(upper) || IsDigit(c);
}
bool HasDigit(std::string_view t) {
  return t.find_first_of("0123456789") != std::string_view::npos;
}

std::string_view TrimLeft(std::string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  return t;
}

std::string_view Trim(std::string_view t) {
  t = TrimLeft(t);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

// A line or a part of one between backquotes; a long one by its start.
std::string Quote(std::string_view text) {
  if (text.size() > kQuoteLimit) return "`" + std::string(text.substr(0, kQuoteLimit - 3)) + "...`";
  return "`" + std::string(text) + "`";
}

// A number as the reader got it, without the sign position: 7, .5, -1.
std::string Shown(float n) {
  std::string text = NumberToText(n);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// "`a`", "`a` and `b`", "`a`, `b` and `c`", "`a`, ..., `d` and 3 more".
std::string QuotedList(const std::vector<std::string_view>& items) {
  const std::size_t shown = std::min(items.size(), kShownEntries);
  std::string list;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) list += (i + 1 == shown && shown == items.size()) ? " and " : ", ";
    list += Quote(items[i]);
  }
  if (shown < items.size()) list += " and " + std::to_string(items.size() - shown) + " more";
  return list;
}

// --- DAYS= ---------------------------------------------------------------

bool IsDayOfMonth(std::string_view entry) {
  return entry.size() == 2 && IsDigit(entry[0]) && IsDigit(entry[1]) && entry >= "01" &&
         entry <= "31";
}

// The days the digits of `text` name, two digits each, as in "01,03"; the
// plain example when they do not all name a day.
std::string DaysMeant(std::string_view text) {
  std::string days;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && IsDigit(text[end])) ++end;
    const std::string_view digits = text.substr(i, end - i);
    const int day = digits.size() <= kDayDigitsMax ? std::stoi(std::string(digits)) : 0;
    if (day < 1 || day > 31) return "01,15";
    if (!days.empty()) days += ",";
    days += (day < 10 ? "0" : "") + std::to_string(day);
    i = end;
  }
  return days.empty() ? "01,15" : days;
}

std::optional<std::string> DaysWarning(std::string_view line, std::string_view value) {
  if ((!value.empty() && value.front() == '*') || value == "ALL") return std::nullopt;
  if (UpperCase(LeftPart(value, 3)) == "ALL") {
    return Quote(line) +
           " is not every day: only DAYS=ALL exactly, in capitals and with nothing after it, "
           "means every day";
  }
  if (value.empty()) return Quote(line) + " lists no day, so no day is an archiving day";
  // The entries as IsArchiveDay cuts them: two characters at 1, 4, 7, ...
  std::vector<std::string_view> never;
  const std::string_view read = value.substr(0, kMaxDayListLength);
  for (std::size_t at = 0; at < read.size(); at += 3) {
    const std::string_view entry = read.substr(at, 2);
    if (!IsDayOfMonth(entry)) never.push_back(entry);
  }
  if (never.size() == 1) {
    const std::string_view entry = never.front();
    if (entry.size() == 2 && IsDigit(entry[0]) && IsDigit(entry[1])) {
      return "day " + Quote(entry) + " of DAYS= can never match: days run from 01 to 31";
    }
    // A short day at the end; one elsewhere moves every day after it off
    // its place, and the list form below shows the whole list.
    if (entry.data() + entry.size() == value.data() + value.size()) {
      const std::string meant = DaysMeant(entry);
      return "day " + Quote(entry) + " of DAYS= can never match: days are two digits, as in " +
             (meant.size() == 2 ? meant : "01");
    }
  }
  if (!never.empty()) {
    return (never.size() == 1 ? "day " : "days ") + QuotedList(never) +
           " of DAYS= can never match: days are two digits at every third character, as in " +
           DaysMeant(value);
  }
  if (value.size() > kMaxDayListLength) {
    return Quote(line) + " has more than 31 days; what follows the 31st is not read";
  }
  return std::nullopt;
}

// --- EVERY ---------------------------------------------------------------

std::string WriteEvery(float n) { return "write `EVERY " + Shown(n) + "`"; }

std::optional<std::string> EveryWarning(std::string_view line, std::string_view value) {
  const std::string quoted = Quote(line);
  const float read = TextToNumber(LeftPart(value, 3));  // what the reader takes
  const float meant = TextToNumber(value);              // what the writer wrote
  const std::string_view rest = TrimLeft(value);
  if (!rest.empty() && rest.front() == '=') {
    const float after = TextToNumber(rest.substr(1));
    return quoted +
           " has an = after EVERY, so it reads no number and the day list stays as it was; " +
           (EveryPreset(after) ? WriteEvery(after) : std::string(kEveryTakes));
  }
  if (!EveryPreset(read)) {
    if (read != meant && EveryPreset(meant)) {
      return quoted +
             " gives no day list: only the three characters after EVERY are read, and they hold no "
             "number; " +
             WriteEvery(meant);
    }
    if (!HasDigit(value)) {
      return quoted + " has no number after EVERY, so the day list stays as it was; " +
             std::string(kEveryTakes);
    }
    return quoted + " has no day list for " + Shown(read) + ", so the day list stays as it was; " +
           std::string(kEveryTakes);
  }
  if (read != meant) {
    return quoted + " is read as EVERY " + Shown(read) + (read == 1 ? " (every day)" : "") +
           ": only the three characters after EVERY count" +
           (EveryPreset(meant) ? "; " + WriteEvery(meant) : "");
  }
  return std::nullopt;
}

// --- the column lines ------------------------------------------------------

std::optional<std::string> ColumnWarning(std::string_view line, std::size_t column) {
  const auto at = [line](std::size_t position) {  // columns from 1; '\0' past the end
    return position <= line.size() ? line[position - 1] : '\0';
  };
  const auto filled = [](char c) { return c != '\0' && !IsBlank(c); };
  const std::string_view label = line.size() > 13 ? line.substr(13) : std::string_view();
  // The fields stand at fixed columns; a number that runs into the column
  // after its field, or stops one short of it, or a label that starts in
  // column 13, is read other than it looks.
  const bool misplaced = IsDigit(at(10)) || IsDigit(at(13)) ||
                         (filled(at(8)) && IsBlank(at(9)) && filled(at(10))) ||
                         (filled(at(11)) && IsBlank(at(12)) && filled(at(13))) ||
                         (IsAlphanumeric(at(13)) && IsAlphanumeric(at(14)));
  if (misplaced) {
    return Quote(line) + " is read at fixed columns as start " +
           Shown(TextToNumber(MidPart(line, 8, 2))) + ", length " +
           Shown(TextToNumber(MidPart(line, 11, 2))) + " and " +
           (label.empty() ? std::string("no label") : "label " + Quote(label)) +
           ": start and length are two characters each, in columns 8-9 and 11-12";
  }
  if (!label.empty() && label.size() < kLabelMinimum) {
    return Quote(line) + ": a label of fewer than four characters is not taken, so column " +
           std::to_string(column + 1) + " keeps its label";
  }
  return std::nullopt;
}

// --- LOG=, PATH=, KILL=, DEL=, ALL and * -------------------------------------

std::optional<std::string> NameWarning(std::string_view line, std::string_view value,
                                       std::string_view what) {
  if (value.empty()) {
    if (what == "log name") return Quote(line) + " names no log file";
    return std::nullopt;  // PATH=\ is an empty save path, as documented
  }
  const bool before = IsBlank(value.front());
  const bool after = IsBlank(value.back());
  if (!before && !after) return std::nullopt;
  const std::string where = before && after ? "blanks after the = and at the end are"
                            : before        ? "a blank after the = is"
                                            : "a blank at the end is";
  return Quote(line) + ": " + where + " part of the " + std::string(what);
}

// --- lines that match no key -------------------------------------------------

// The warning for a line that matches no key but looks like a setting: a
// word and "=", or a near miss of "EVERY n". `line` is quoted; `text` is
// the line without the blanks in front of it.
std::optional<std::string> UnknownWarning(std::string_view line, std::string_view text) {
  const std::string upper = UpperCase(text);
  if (upper.empty() || !IsUpperLetter(upper.front())) return std::nullopt;
  std::size_t wordEnd = 1;
  while (wordEnd < upper.size() && IsWordChar(upper[wordEnd])) ++wordEnd;
  const std::string_view word = std::string_view(upper).substr(0, wordEnd);
  std::size_t next = wordEnd;
  while (next < upper.size() && IsBlank(upper[next])) ++next;

  if (next < upper.size() && upper[next] == '=') {
    const std::string_view value = TrimLeft(text.substr(next + 1));
    const auto written = [value](std::string_view name) {
      return "`" + std::string(name) + (name == kEvery ? " " : "=") + std::string(value) + "`";
    };
    for (std::string_view name : kNames) {
      if (word == name && name != kEvery) {
        return Quote(line) + " has a blank before the =, so it is not a setting and is skipped; " +
               "write " + written(name);
      }
    }
    for (std::string_view name : kNames) {
      if (OneEditApart(word, name)) {
        return Quote(line) + " is not a setting and is skipped; did you mean " + written(name) +
               "?";
      }
    }
    return Quote(line) + " is not a setting and is skipped";
  }
  // "EVER 7", "EVRY 7": EVERY misspelt, then only a number.
  const std::string_view number = Trim(text.substr(wordEnd));
  if (OneEditApart(word, kEvery) && !number.empty() &&
      number.find_first_not_of("0123456789") == std::string_view::npos) {
    return Quote(line) + " is not a setting and is skipped; did you mean `EVERY " +
           std::string(number) + "`?";
  }
  return std::nullopt;
}

std::optional<std::string> UnmatchedWarning(std::string_view line) {
  if (UpperCase(LeftPart(line, 5)) == "KILL=") {
    return Quote(line) +
           " is skipped: the character right after KILL= must be Y, T, N or F, as in KILL=YES or "
           "KILL=NO";
  }
  const std::string_view text = TrimLeft(line);
  if (text.size() < line.size()) {  // blanks in front
    if (text.empty() || text.front() == '#') return std::nullopt;
    const KeyMatch match = MatchKey(text);
    // Indented, ALL or * with more after it, or EVERY with more than a
    // number, is more likely free text.
    const std::string_view after = Trim(text.substr(match.keyLength));
    const bool setting =
        match.key == ConfigKey::kAll || match.key == ConfigKey::kStar ? after.empty()
        : match.key == ConfigKey::kEvery
            ? !after.empty() && after.find_first_not_of("0123456789") == std::string_view::npos
            : true;
    if (match.key != ConfigKey::kNone && setting) {
      return Quote(line) +
             " begins with a blank, so it is not a setting and is skipped: settings begin in "
             "column 1";
    }
    if (match.key != ConfigKey::kNone) return std::nullopt;
  }
  return UnknownWarning(line, text);
}

}  // namespace

bool OneEditApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1 || a == b) return false;
  std::size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  if (a.size() < b.size()) return a.substr(first) == b.substr(first + 1);  // one inserted
  if (a.substr(first + 1) == b.substr(first + 1)) return true;             // one replaced
  return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
         a.substr(first + 2) == b.substr(first + 2);  // neighbours swapped
}

std::optional<std::string> LineFeedWarning(std::string_view line, bool wholeFile) {
  if (line.find('\n') == std::string_view::npos) return std::nullopt;
  if (wholeFile) {
    return "the file uses line feeds without carriage returns, so it is read as one line and only "
           "its first setting can take effect; save it with CR LF line ends";
  }
  return "a line feed without a carriage return ends no line here, so what follows it is read as "
         "part of this line; save the file with CR LF line ends";
}

std::optional<std::string> ConfigLineWarning(std::string_view line) {
  if (line.empty() || line.front() == '#') return std::nullopt;
  if (auto lineFeed = LineFeedWarning(line, false)) return lineFeed;
  const KeyMatch match = MatchKey(line);
  const std::string_view value = line.substr(std::min(match.keyLength, line.size()));
  switch (match.key) {
    case ConfigKey::kNone:
      return UnmatchedWarning(line);
    case ConfigKey::kColumn:
      return ColumnWarning(line, match.column);
    case ConfigKey::kLog:
      return NameWarning(line, value, "log name");
    case ConfigKey::kPath:
      return NameWarning(line, value, "save path");
    case ConfigKey::kDays:
      return DaysWarning(line, value);
    case ConfigKey::kAll:
    case ConfigKey::kStar:
      // "ALL DAYS" and "ALL - every day" mean it; "ALLOW=NO" and "*** notes"
      // hardly do.
      if (value.empty() || IsBlank(value.front())) return std::nullopt;
      {
        const std::string key = match.key == ConfigKey::kAll ? "ALL" : "*";
        return Quote(line) + " begins with " + key + ", so it is read as " + key +
               ": every day is an archiving day";
      }
    case ConfigKey::kEvery:
      return EveryWarning(line, value);
    case ConfigKey::kKillYes:
    case ConfigKey::kKillNo:
      return std::nullopt;
    case ConfigKey::kDelete:
      if (value.size() >= 2) return std::nullopt;
      return Quote(line) + " can never delete a line: a delete string needs two or more characters";
  }
  return std::nullopt;
}

}  // namespace arkivate
