/*
 * Reads the same command tail in two ways that share no state. ReadLongOption cuts it into words,
 * takes the first that begins with two dashes and judges it; ReadCommandLine looks at the last
 * byte alone. The caller must ask for the long option first, because ReadCommandLine takes
 * "--dry-run" for an ordinary run, as it ends in N.
 */
#include "app/command_line.h"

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

}  // namespace

CommandRequest ReadCommandLine(std::string_view commandTail) {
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

LongOptionRequest ReadLongOption(std::string_view commandTail) {
  const auto words = Words(commandTail);
  const std::string_view* first = nullptr;
  for (const auto& word : words) {
    if (IsLong(word)) {
      first = &word;
      break;
    }
  }
  if (!first) return {};
  const auto wrong = [](const std::string& why) {
    return LongOptionRequest{LongOption::kWrong,
                             "arkivate: " + why + "; " + std::string(kUsageLine)};
  };
  const std::string name = UpperCase(Unquoted(*first));
  LongOption option = LongOption::kWrong;
  if (name == "--HELP") option = LongOption::kHelp;
  if (name == "--VERSION") option = LongOption::kVersion;
  if (name == "--DRY-RUN") option = LongOption::kDryRun;
  // Checked before the word count, so "--bogus --help" is reported as unknown. The message shows
  // the word as typed, quotes included.
  if (option == LongOption::kWrong) return wrong("unknown option " + std::string(*first));
  if (words.size() > 1) {
    return wrong(std::string(*first) + " takes no other argument beside it");
  }
  return {option, {}};
}

}  // namespace arkivate
