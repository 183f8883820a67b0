// ConvertLine with random columns and delete strings against a plain
// reading of the rule (MidPart for each field, LeftPart for each test), so
// that the fast cutting and the prefilter can never differ from it.
#include <optional>

#include "convert/line_conversion.h"
#include "fuzz_support.h"
#include "text/text_parts.h"

namespace {

using namespace arkivate;

std::optional<std::string> Plain(std::string_view line,
                                 const std::array<ColumnSpec, kColumnCount>& columns,
                                 const std::vector<std::string>& deleteStrings) {
  const std::size_t active = columns[4].length > 0 ? 5 : 4;
  std::array<std::string, kColumnCount> fields;
  for (std::size_t k = 0; k < active; ++k) {
    fields[k] = std::string(
        MidPart(line, static_cast<int>(columns[k].start), static_cast<int>(columns[k].length)));
  }
  for (const auto& d : deleteStrings) {
    if (d.size() < 2) continue;
    for (std::size_t k = 0; k < active; ++k) {
      if (LeftPart(fields[k], static_cast<int>(d.size())) == d) return std::nullopt;
    }
  }
  return fields[0] + fields[1] + fields[2] + "> " + fields[3] + fields[4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  std::array<ColumnSpec, kColumnCount> columns;
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    columns[k].start = static_cast<float>(static_cast<int>(data[2 * k] % 110) - 5);
    columns[k].length = static_cast<float>(static_cast<int>(data[2 * k + 1] % 110) - 5);
  }
  // Delete strings: up to three, cut from the bytes that follow.
  const std::size_t count = data[10] % 4;
  std::size_t at = 11;
  std::vector<std::string> deleteStrings;
  for (std::size_t i = 0; i < count && at < size; ++i) {
    const std::size_t n = std::min<std::size_t>(data[at] % 10, size - at - 1);
    deleteStrings.emplace_back(reinterpret_cast<const char*>(data) + at + 1, n);
    at += 1 + n;
  }
  const std::string_view line(reinterpret_cast<const char*>(data) + at, size - at);
  std::optional<std::string> fast, plain;
  int fastCode = 0, plainCode = 0;
  try {
    fast = ConvertLine(line, columns, deleteStrings);
  } catch (const Failure& failure) {
    fastCode = failure.code();
  }
  try {
    plain = Plain(line, columns, deleteStrings);
  } catch (const Failure& failure) {
    plainCode = failure.code();
  }
  fuzz::Expect(fastCode == plainCode);
  fuzz::Expect(fast == plain);
  return 0;
}
