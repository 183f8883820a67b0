/*
 * Turns floats into text and text into floats, and rounds floats to 16-bit whole numbers. Printing
 * works on a decimal digit string and a separate exponent, which together decide between plain and
 * exponent form. Reading first sends "&" numbers to their base, then copies just the characters of
 * a decimal into a clean text for strtof. Nothing is kept between calls, and only ToWholeNumber
 * raises a failure of its own.
 */
#include "text/numbers.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "failure/failure.h"

namespace arkivate {
namespace {

constexpr int kSignificantDigits = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of a "&" number in the given base, as a signed 16-bit value; 0 for
// no digit or a value beyond 16 bits.
float ReadBasedNumber(std::string_view text, int base) {
  long value = 0;
  bool anyDigit = false;
  for (char c : text) {
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    anyDigit = true;
    value = value * base + digit;
    // Tested after each digit, so value stays far from overflow however long the text is; leading
    // zeros cost nothing, as the limit is on the value and not on the digit count.
    if (value > 0xFFFF) return 0;
  }
  if (!anyDigit) return 0;
  // The upper half of the 16-bit range turns negative: &HFFFF gives -1, &H8000 gives -32768.
  return static_cast<float>(static_cast<short>(static_cast<unsigned short>(value)));
}

}  // namespace

std::string NumberToText(float value) {
  if (std::isnan(value)) return " NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : " INF";
  // Negative zero compares equal to 0 as well, so it shows no minus sign.
  if (value == 0) return " 0";
  const char sign = value < 0 ? '-' : ' ';

  // The exact decimal expansion of the float, so that the rounding below looks
  // at the true eighth digit and nothing printf rounded before it.
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(value)));
  std::string digits;
  digits.push_back(exact[0]);
  // Starts behind the point and stops at eight digits: seven to show and one to round by.
  for (const char* p = exact + 2; IsDigit(*p) && digits.size() <= kSignificantDigits; ++p) {
    digits.push_back(*p);
  }
  int exponent = std::atoi(std::strchr(exact, 'e') + 1);

  // Round to seven digits: an eighth digit of 5 or more rounds up.
  const bool roundUp = digits[kSignificantDigits] >= '5';
  digits.resize(kSignificantDigits);
  if (roundUp) {
    // The carry runs left through nines. For 0.01f the digits 9999999|7 with exponent -3 become
    // 0000000, then 1000000 with exponent -2.
    int i = kSignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    } else {
      ++digits[i];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());

  const int integerDigits = exponent >= 0 ? exponent + 1 : 0;
  // Below 1, the zeros after the point count too: 0.01234567 has exponent -2 and 7 digits, so 7 +
  // 2 - 1 = 8 places, one too many for the plain form.
  const int fractionDigits =
      exponent >= 0 ? std::max(0, count - integerDigits) : count - exponent - 1;
  std::string text(1, sign);
  if (integerDigits <= kSignificantDigits && fractionDigits <= kSignificantDigits) {
    if (exponent >= 0) {
      // Puts back the zeros trimmed above: 2040 is held as "204" with four integer digits.
      for (int i = 0; i < integerDigits; ++i) text.push_back(i < count ? digits[i] : '0');
      if (fractionDigits > 0) text += "." + digits.substr(integerDigits);
    } else {
      text += "." + std::string(-exponent - 1, '0') + digits;
    }
    return text;
  }
  text.push_back(digits[0]);
  if (count > 1) text += "." + digits.substr(1);
  text += exponent < 0 ? "E-" : "E+";
  text += std::to_string(std::abs(exponent));
  return text;
}

std::string PrintForm(float value) { return NumberToText(value) + " "; }

float TextToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  text.remove_prefix(i);

  if (!text.empty() && text[0] == '&') {
    if (text.size() > 1) {
      switch (text[1]) {
        case 'H':
        case 'h':
          return ReadBasedNumber(text.substr(2), 16);
        case 'B':
        case 'b':
          return ReadBasedNumber(text.substr(2), 2);
        case 'O':
        case 'o':
        case 'Q':
        case 'q':
          return ReadBasedNumber(text.substr(2), 8);
        default:
          break;
      }
    }
    // A bare "&" means octal: "&17" gives 15.
    return ReadBasedNumber(text.substr(1), 8);
  }

  // Copy what fits the decimal pattern into a clean form for strtof.
  std::string clean;
  std::size_t p = 0;
  auto takeDigits = [&] {
    std::size_t n = 0;
    while (p < text.size() && IsDigit(text[p])) {
      clean.push_back(text[p++]);
      ++n;
    }
    return n;
  };
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) clean.push_back(text[p++]);
  std::size_t mantissaDigits = takeDigits();
  if (p < text.size() && text[p] == '.') {
    clean.push_back(text[p++]);
    mantissaDigits += takeDigits();
  }
  if (mantissaDigits == 0) return 0;
  if (p < text.size() && (text[p] == 'E' || text[p] == 'e' || text[p] == 'D' || text[p] == 'd')) {
    // The exponent is gathered apart and joined only once it has a digit, so "2E+" still reads as
    // 2. D becomes "e", which strtof understands.
    std::size_t q = p + 1;
    std::string exponent = "e";
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) exponent.push_back(text[q++]);
    const std::size_t firstDigit = q;
    while (q < text.size() && IsDigit(text[q])) exponent.push_back(text[q++]);
    if (q > firstDigit) clean += exponent;
  }
  float value = std::strtof(clean.c_str(), nullptr);
  // strtof answers infinity for a value too large; the largest finite float of the same sign takes
  // its place.
  if (std::isinf(value)) {
    value = std::copysign(std::numeric_limits<float>::max(), value);
  }
  return value;
}

int ToWholeNumber(float value) {
  // nearbyint in the default rounding mode sends halves to the even neighbour.
  const float whole = std::nearbyint(value);
  // Written as a negated range test so that NaN, for which both comparisons are false, fails too.
  // The test follows the rounding: 32767.4 passes as 32767, while 32767.5 goes to 32768 and fails.
  if (!(whole >= -32768.0f && whole <= 32767.0f)) {
    Fail(kOverflow, Place::kWholeNumber, "the number" + NumberToText(value) + " is out of range");
  }
  return static_cast<int>(whole);
}

}  // namespace arkivate
