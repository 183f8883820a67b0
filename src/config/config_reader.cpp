/*
 * Applies configuration lines to a Settings that already holds the built-in values.
 * ReadConfiguration takes the lines in file order, and ApplyConfigLine finds a line's key through
 * MatchKey and stores its value; a line without a key changes nothing, so a setting that no line
 * touches keeps its earlier value. DEL= strings add up to a limit, while for the other settings a
 * later line can replace what an earlier one set. Warnings are worked out after the line was
 * applied and undo nothing.
 */
#include "config/config_reader.h"

#include <utility>

#include "config/config_warnings.h"
#include "failure/failure.h"
#include "platform/shown_path.h"
#include "schedule/day_selection.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr std::size_t kLabelMinimum = 4;
// MatchKey upper-cases only this many characters, so a longer key added to either table would
// never match until this is raised.
constexpr int kLongestKey = 7;  // "XCALLS=" and the other column keys

bool StartsWith(std::string_view text, std::string_view key) {
  return text.substr(0, key.size()) == key;
}

// The part of a line after a key of `keyLength` characters.
std::string_view ValueAfter(std::string_view line, std::size_t keyLength) {
  return line.substr(std::min(keyLength, line.size()));
}

}  // namespace

std::string ConfigPath(const Settings& settings) { return settings.currentDir + "ARKIVATE.CFG"; }

// Positions count from 1 with the key included, whatever the blanks look like. "XDATES=5 3 MODE"
// gives "5 " as start 5, " M" as length 0 and "DE" as a label too short to be taken.
void ReadColumnSpec(std::string_view line, ColumnSpec& column, const std::string& defaultLabel) {
  column.start = TextToNumber(MidPart(line, 8, 2));
  column.length = TextToNumber(MidPart(line, 11, 2));
  const std::string_view label = MidPart(line, 14, static_cast<int>(kMaxTextLength));
  if (label.size() >= kLabelMinimum) {
    column.label = std::string(label);
  } else if (label.empty()) {
    column.label = defaultLabel;
  }
}

KeyMatch MatchKey(std::string_view line) {
  if (!line.empty() && line.front() == '#') return {};
  const std::string upper = UpperCase(LeftPart(line, kLongestKey));
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    if (StartsWith(upper, kColumnKeys[k])) return {ConfigKey::kColumn, k, kColumnKeys[k].size()};
  }
  // Keys without "=" match whatever follows them, so "all days" is kAll. The KILL= keys take in
  // the value's first character, so "KILL=1" matches nothing and leaves the setting alone.
  static constexpr std::pair<std::string_view, ConfigKey> kKeys[] = {
      {"LOG=", ConfigKey::kLog},       {"PATH=", ConfigKey::kPath},
      {"DAYS=", ConfigKey::kDays},     {"ALL", ConfigKey::kAll},
      {"*", ConfigKey::kStar},         {"EVERY", ConfigKey::kEvery},
      {"KILL=T", ConfigKey::kKillYes}, {"KILL=Y", ConfigKey::kKillYes},
      {"KILL=F", ConfigKey::kKillNo},  {"KILL=N", ConfigKey::kKillNo},
      {"DEL=", ConfigKey::kDelete},
  };
  for (const auto& [key, which] : kKeys) {
    if (StartsWith(upper, key)) return {which, 0, key.size()};
  }
  return {};
}

LineEffect ApplyConfigLine(Settings& settings, std::string_view line) {
  const KeyMatch match = MatchKey(line);
  // Values are always taken from the line as written.
  const std::string_view value = ValueAfter(line, match.keyLength);
  switch (match.key) {
    case ConfigKey::kNone:
      break;
    case ConfigKey::kColumn:
      // The whole line goes in, not `value`, because ReadColumnSpec counts its positions from the
      // start of the key.
      ReadColumnSpec(line, settings.columns[match.column],
                     settings.defaultColumnLabels[match.column]);
      break;
    case ConfigKey::kLog:
      settings.logName = UpperCase(value);
      break;
    case ConfigKey::kPath: {
      std::string_view path = value;
      // One separator goes, no more: "C:\A\\" becomes "C:\A\", and a lone "\" becomes empty.
      if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
      settings.savePath = UpperCase(path);
      settings.savePathAsWritten = std::string(path);
      break;
    }
    case ConfigKey::kDays:
      settings.saveDays = std::string(value);
      settings.saveDaysAsWritten = std::string(line);
      break;
    case ConfigKey::kAll:
    case ConfigKey::kStar:
      settings.saveDays = "*";
      settings.saveDaysAsWritten = std::string(LeftPart(line, match.keyLength));
      break;
    case ConfigKey::kEvery: {
      // Three characters leave room for a blank and two digits: " 10" is 10, but with two blanks "
      // 10" is cut to "  1" and read as 1.
      const float every = TextToNumber(LeftPart(value, 3));
      // A number without a preset leaves both day fields as they were.
      if (auto days = EveryPreset(every)) {
        // This must come before the move below, which takes the text out of `days`.
        settings.saveDaysAsWritten = EveryAsWritten(LeftPart(line, match.keyLength), every, *days);
        settings.saveDays = std::move(*days);
      }
      break;
    }
    case ConfigKey::kKillYes:
      settings.deleteSource = true;
      break;
    case ConfigKey::kKillNo:
      settings.deleteSource = false;
      break;
    case ConfigKey::kDelete:
      // Tested before adding, so a refused string leaves the list unchanged.
      if (settings.deleteStrings.size() == kMaxDeleteStrings) return LineEffect::kDeleteListFull;
      settings.deleteStrings.emplace_back(value);
      break;
  }
  return LineEffect::kApplied;
}

ConfigOutcome ReadConfiguration(Platform& platform, const std::string& configPath,
                                Settings& settings) {
  // Built inside the try but used outside it, so that only a failure to open becomes kCannotOpen.
  // A failure while reading leaves this function, with the lines before it already applied to
  // `settings`.
  std::optional<TextFileReader> reader;
  try {
    reader.emplace(platform, configPath);
  } catch (const Failure&) {
    return ConfigOutcome::kCannotOpen;
  }
  bool warnedFull = false;
  for (int lineNumber = 1; !reader->AtEnd(); ++lineNumber) {
    const std::string_view line = reader->ReadLine();
    const LineEffect effect = ApplyConfigLine(settings, line);
    // At most one warning a line; none changes what the line did.
    std::optional<std::string> warning;
    if (effect == LineEffect::kDeleteListFull) {
      if (!warnedFull) {
        warnedFull = true;
        warning = "more than " + std::to_string(kMaxDeleteStrings) +
                  " DEL= lines; this one and any later ones are ignored";
      }
    } else if (line.find('\n') != std::string_view::npos) {
      // AtEnd may refill the buffer that `line` points into.
      const std::string held(line);
      // The second argument is true when this line is the whole file, as it is for a file whose
      // lines end in LF alone.
      warning = LineFeedWarning(held, lineNumber == 1 && reader->AtEnd());
    } else {
      warning = ConfigLineWarning(line);
    }
    if (warning) {
      platform.WriteDiagnostic(
          Severity::kWarning,
          "arkivate: " + ShownPath(platform, configPath) + " line " + std::to_string(lineNumber) +
              ": " + *warning);
    }
  }
  return ConfigOutcome::kRead;
}

}  // namespace arkivate
