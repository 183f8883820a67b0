#include "app/command_line.h"

#include <algorithm>
#include <vector>

#include "text/text_parts.h"

namespace arkivate {
namespace {

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
    // The last word may have no blank after it; npos is then brought down to the text's size.
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Windows hands the command line over as typed, so an argument may still
// stand in the double quotes that the C library would have taken off.
std::string_view Unquoted(std::string_view word) {
  // At most one quote goes from each end, matched or not, and a lone quote leaves an empty word.
  if (word.starts_with('"')) word.remove_prefix(1);
  if (word.ends_with('"')) word.remove_suffix(1);
  return word;
}

bool IsLong(std::string_view word) { return Unquoted(word).substr(0, 2) == "--"; }

bool IsDash(std::string_view word) { return Unquoted(word).starts_with('-'); }

// Every option word, with the names a mistyped word is held against: the
// name itself, and for -q its word on the usage report, for --dry-run the
// customary -n. The order breaks ties: the options that change nothing first.
struct KnownOption {
  std::string_view spelling;
  LongOption option;
  std::string_view names[2];
};
constexpr KnownOption kKnownOptions[] = {
    {"--help", LongOption::kHelp, {"HELP", ""}},
    {"-h", LongOption::kNone, {"H", ""}},
    {"-?", LongOption::kNone, {"?", ""}},
    {"--version", LongOption::kVersion, {"VERSION", ""}},
    {"--dry-run", LongOption::kDryRun, {"DRY-RUN", "N"}},
    {"--verify", LongOption::kVerify, {"VERIFY", "CHECK"}},
    {"-q", LongOption::kNone, {"Q", "QUIET"}},
};

const KnownOption* Known(std::string_view word) {
  const std::string spelled = UpperCase(Unquoted(word));
  for (const auto& known : kKnownOptions)
    if (spelled == UpperCase(known.spelling)) return &known;
  return nullptr;
}

// Edits (a byte put in, left out, changed, or two swapped) from a to b.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The option an unknown word was most likely meant to be, the dashes aside:
// the first whose name begins with the word (-dry, -v), else the fewest edits.
std::string_view Nearest(std::string_view word) {
  std::string name = UpperCase(Unquoted(word));
  name.erase(0, name.find_first_not_of('-'));
  for (const auto& known : kKnownOptions)
    for (std::string_view knownName : known.names)
      if (!knownName.empty() && knownName.starts_with(name)) return known.spelling;
  std::string_view nearest = kKnownOptions[0].spelling;
  std::size_t fewest = std::string_view::npos;
  for (const auto& known : kKnownOptions) {
    for (std::string_view knownName : known.names) {
      if (knownName.empty()) continue;
      if (const std::size_t edits = Distance(name, knownName); edits < fewest) {
        fewest = edits;
        nearest = known.spelling;
      }
    }
  }
  return nearest;
}

}  // namespace

CommandRequest ReadCommandLine(std::string_view commandTail) {
  // The Unix form is read by its word, the blanks after it aside.
  if (const auto words = Words(commandTail); !words.empty() && IsDash(words.front())) {
    if (const KnownOption* known = Known(words.front());
        known && known->option == LongOption::kNone) {
      return known->spelling == "-q" ? CommandRequest::kQuiet : CommandRequest::kHelp;
    }
  }
  if (commandTail.empty()) return CommandRequest::kNormal;
  switch (UpperCaseByte(static_cast<unsigned char>(commandTail.back()))) {
    case 'Q':
      return CommandRequest::kQuiet;
    case 'H':
    case '?':
      return CommandRequest::kHelp;
    default:
      return CommandRequest::kNormal;
  }
}

LongOptionRequest ReadDashOption(std::string_view commandTail) {
  const auto words = Words(commandTail);
  const std::string_view* first = nullptr;
  if (!words.empty() && IsDash(words.front())) {
    first = &words.front();
  } else {
    for (const auto& word : words) {
      if (IsLong(word)) {
        first = &word;
        break;
      }
    }
  }
  if (!first) return {};
  const auto wrong = [](const std::string& why) {
    return LongOptionRequest{LongOption::kWrong,
                             "arkivate: " + why + "; " + std::string(kUsageLine)};
  };
  const KnownOption* known = Known(*first);
  if (!known) {
    return wrong("unknown option " + std::string(*first) + " (did you mean " +
                 std::string(Nearest(*first)) + "?)");
  }
  // The one option that takes another: the quiet form of its report.
  if (known->option == LongOption::kVerify && words.size() == 2 && &words.front() == first) {
    const std::string after = UpperCase(Unquoted(words[1]));
    if (after == "/Q" || after == "-Q") return {LongOption::kVerify, {}, true};
  }
  if (words.size() > 1) {
    return wrong(std::string(*first) + " takes no other argument beside it" +
                 (known->option == LongOption::kVerify ? " but /Q" : ""));
  }
  return {known->option, {}};
}

}  // namespace arkivate
