// Numbers as the program shows and reads them: 32-bit floats printed with
// seven significant digits, read leniently from configuration texts, and
// turned into 16-bit whole numbers where they serve as positions or counts.
#pragma once

#include <string>
#include <string_view>

namespace arkivate {

// A sign position (blank, or "-" for negative values), then the value rounded
// to 7 significant digits without trailing zeros: plain form when the integer
// part has at most 7 digits and at most 7 digits follow the point, exponent
// form otherwise. 5 -> " 5", 0.5 -> " .5", 12345678 -> " 1.234568E+7".
std::string NumberToText(float value);

// NumberToText followed by one blank: the form WriteNumber shows.
std::string PrintForm(float value);

// Reads a number from the start of `text` after blanks, tabs and line feeds:
// a decimal with optional sign, fraction and exponent (E, e, D or d), or a
// "&H", "&B", "&O", "&Q" or "&" whole number read as signed 16 bits. Stops at
// the first character that cannot continue the number; gives 0 when there is
// no digit. Never fails; values beyond the float range saturate.
float TextToNumber(std::string_view text);

// The nearest whole number, halves to the even neighbour. Code 6 when the
// result lies outside -32768..32767 (or the value is not a number).
int ToWholeNumber(float value);

}  // namespace arkivate
