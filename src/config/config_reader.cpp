#include "config/config_reader.h"

#include "schedule/day_selection.h"
#include "text/failure.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/text_parts.h"

namespace arkivate {
namespace {

constexpr std::size_t kLabelMinimum = 4;

// The column keys, in the order of the columns they set.
constexpr std::string_view kColumnKeys[kColumnCount] = {
    "XCALLS=", "XSTART=", "XCLEAR=", "XDATES=", "XOTHER="};

bool StartsWith(std::string_view text, std::string_view key) {
  return text.substr(0, key.size()) == key;
}

// The part of a line after a key of `keyLength` characters.
std::string_view ValueAfter(std::string_view line, std::size_t keyLength) {
  return line.substr(std::min(keyLength, line.size()));
}

}  // namespace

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

LineEffect ApplyConfigLine(Settings& settings, std::string_view line) {
  if (!line.empty() && line.front() == '#') return LineEffect::kApplied;
  const std::string upper = UpperCase(line);

  for (std::size_t k = 0; k < kColumnCount; ++k) {
    if (StartsWith(upper, kColumnKeys[k])) {
      ReadColumnSpec(line, settings.columns[k], settings.defaultColumnLabels[k]);
      return LineEffect::kApplied;
    }
  }
  if (StartsWith(upper, "LOG=")) {
    settings.logName = UpperCase(ValueAfter(line, 4));
  } else if (StartsWith(upper, "PATH=")) {
    std::string_view path = ValueAfter(line, 5);
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    settings.savePath = UpperCase(path);
  } else if (StartsWith(upper, "DAYS=")) {
    settings.saveDays = std::string(ValueAfter(line, 5));
  } else if (StartsWith(upper, "ALL") || StartsWith(upper, "*")) {
    settings.saveDays = "*";
  } else if (StartsWith(upper, "EVERY")) {
    if (auto days = EveryPreset(TextToNumber(LeftPart(ValueAfter(line, 5), 3)))) {
      settings.saveDays = std::move(*days);
    }
  } else if (StartsWith(upper, "KILL=T") || StartsWith(upper, "KILL=Y")) {
    settings.deleteSource = true;
  } else if (StartsWith(upper, "KILL=F") || StartsWith(upper, "KILL=N")) {
    settings.deleteSource = false;
  } else if (StartsWith(upper, "DEL=")) {
    if (settings.deleteStrings.size() == kMaxDeleteStrings) return LineEffect::kDeleteListFull;
    settings.deleteStrings.emplace_back(ValueAfter(line, 4));
  }
  return LineEffect::kApplied;
}

ConfigOutcome ReadConfiguration(Platform& platform, const std::string& configPath,
                                Settings& settings) {
  std::optional<TextFileReader> reader;
  try {
    reader.emplace(platform, configPath);
  } catch (const Failure&) {
    return ConfigOutcome::kCannotOpen;
  }
  bool warned = false;
  for (int lineNumber = 1; !reader->AtEnd(); ++lineNumber) {
    const LineEffect effect = ApplyConfigLine(settings, reader->ReadLine());
    if (effect == LineEffect::kDeleteListFull && !warned) {
      warned = true;
      platform.WriteDiagnostic("arkivate: " + configPath + " line " + std::to_string(lineNumber) +
                               ": more than " + std::to_string(kMaxDeleteStrings) +
                               " DEL= lines; this one and any later ones are ignored");
    }
  }
  return ConfigOutcome::kRead;
}

}  // namespace arkivate
