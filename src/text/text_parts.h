// Cutting, repeating and case-mapping texts. A text is a sequence of code
// page 437 bytes of at most kMaxTextLength bytes; positions count from 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "failure/failure_places.h"

namespace arkivate {

inline constexpr std::size_t kMaxTextLength = 16366;

// Fails with code 15 when `length` exceeds kMaxTextLength; `what` names the
// text in the diagnostic.
void CheckTextLength(std::size_t length, Place place, std::string_view what);

// The first n bytes (all of t when n is at least its length). Code 5 when n < 0.
std::string_view LeftPart(std::string_view t, int n);

// Up to n bytes from position s; empty when s lies beyond the end.
// Code 5 when s < 1 or n < 0.
std::string_view MidPart(std::string_view t, int s, int n);

// The last n bytes (all of t when n is at least its length). Code 5 when n < 0.
std::string_view RightPart(std::string_view t, int n);

// n copies of the first byte of t. Code 5 when t is empty or n < 0; code 15
// when the result would be too long.
std::string RepeatChar(std::string_view t, int n);

// Maps A-Z and the seven code page 437 letter pairs; other bytes unchanged.
unsigned char UpperCaseByte(unsigned char c);
unsigned char LowerCaseByte(unsigned char c);
std::string UpperCase(std::string_view t);
std::string LowerCase(std::string_view t);

}  // namespace arkivate
