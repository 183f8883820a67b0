/*
 * Cuts, repeats and case-maps texts byte by byte. The cutting functions check their counts while
 * these are still signed, then return views into the caller's text, which must outlive the result.
 * Case mapping looks each byte up in one of two 256-entry tables that the compiler fills in from
 * the ASCII letters and kAccentedPairs. RepeatChar and the mapping functions for whole texts
 * return new strings.
 */
#include "text/text_parts.h"

#include <array>

#include "failure/failure.h"

namespace arkivate {
namespace {

// Upper/lower pairs beyond ASCII: the accented letters that code page 437
// holds in both cases.
constexpr std::array<std::array<unsigned char, 2>, 7> kAccentedPairs = {{
    {142, 132},
    {153, 148},
    {154, 129},
    {144, 130},
    {165, 164},
    {143, 134},
    {128, 135},
}};

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  constexpr CaseTables() {
    // Every byte first maps to itself, so whatever the next two loops don't touch passes
    // unchanged.
    for (int c = 0; c < 256; ++c) {
      upper[c] = static_cast<unsigned char>(c);
      lower[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<unsigned char>(c - 'a' + 'A');
      lower[c - 'a' + 'A'] = static_cast<unsigned char>(c);
    }
    // The uppercase byte stands first in a pair, and each pair is entered in both directions:
    // upper[132] becomes 142 and lower[142] becomes 132.
    for (const auto& pair : kAccentedPairs) {
      upper[pair[1]] = pair[0];
      lower[pair[0]] = pair[1];
    }
  }
};

constexpr CaseTables kCase;

std::string MapBytes(std::string_view t, const std::array<unsigned char, 256>& table) {
  std::string result(t);
  // The cast to unsigned char is needed because char may be signed: byte 132 would otherwise be a
  // negative index.
  for (char& c : result) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return result;
}

}  // namespace

void CheckTextLength(std::size_t length, Place place, std::string_view what) {
  if (length > kMaxTextLength) {
    Fail(kTextTooLong, place,
         std::string(what) + " is longer than " + std::to_string(kMaxTextLength) + " bytes");
  }
}

std::string_view LeftPart(std::string_view t, int n) {
  if (n < 0) Fail(kBadArgument, Place::kLeftPart, "negative count " + std::to_string(n));
  // substr cuts a count that runs past the end. The check for n < 0 has to come first, as a
  // negative n would turn into a huge count and return the whole text.
  return t.substr(0, static_cast<std::size_t>(n));
}

std::string_view MidPart(std::string_view t, int s, int n) {
  if (s < 1)
    Fail(kBadArgument, Place::kMidPart, "start position " + std::to_string(s) + " is below 1");
  if (n < 0) Fail(kBadArgument, Place::kMidPart, "negative count " + std::to_string(n));
  const auto start = static_cast<std::size_t>(s - 1);
  // substr throws when the start lies beyond the end, so this case is answered before it. For
  // "ABC" and s = 4 the start is 3, the size, and the result is empty.
  if (start >= t.size()) return {};
  return t.substr(start, static_cast<std::size_t>(n));
}

std::string_view RightPart(std::string_view t, int n) {
  if (n < 0) Fail(kBadArgument, Place::kRightPart, "negative count " + std::to_string(n));
  const auto count = static_cast<std::size_t>(n);
  // The comparison keeps the subtraction from wrapping below zero. For "ABCDE" and n = 2 the cut
  // starts at 5 - 2 = 3 and gives "DE".
  return count >= t.size() ? t : t.substr(t.size() - count);
}

std::string RepeatChar(std::string_view t, int n) {
  // An empty text fails even for n = 0, because there is no first byte to take.
  if (t.empty()) Fail(kBadArgument, Place::kRepeatChar, "nothing to repeat");
  if (n < 0) Fail(kBadArgument, Place::kRepeatChar, "negative count " + std::to_string(n));
  // Checked before the string is built, so an excessive count allocates nothing for the result.
  CheckTextLength(static_cast<std::size_t>(n), Place::kTextTooLong, "a repeated text");
  return std::string(static_cast<std::size_t>(n), t.front());
}

unsigned char UpperCaseByte(unsigned char c) { return kCase.upper[c]; }
unsigned char LowerCaseByte(unsigned char c) { return kCase.lower[c]; }
std::string UpperCase(std::string_view t) { return MapBytes(t, kCase.upper); }
std::string LowerCase(std::string_view t) { return MapBytes(t, kCase.lower); }

}  // namespace arkivate
