// Numbers: TextToNumber never fails on any text, and whatever float it or
// raw bytes give, NumberToText prints it in a form that reads back to the
// same value within seven significant digits.
#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "text/numbers.h"

namespace {

void RoundTrip(float value) {
  using namespace arkivate;
  if (!std::isfinite(value)) return;
  const std::string text = NumberToText(value);
  fuzz::Expect(text[0] == ' ' || text[0] == '-');
  const float back = TextToNumber(text);
  const float scale = std::fabs(value);
  fuzz::Expect(std::fabs(back - value) <= scale * 1e-6f || scale < 1e-37f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace arkivate;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RoundTrip(TextToNumber(text));
  if (size >= 4) {
    float raw;
    std::memcpy(&raw, data, 4);
    RoundTrip(raw);
  }
  try {
    ToWholeNumber(TextToNumber(text));
  } catch (const Failure& failure) {
    fuzz::Expect(failure.code() == kOverflow);
  }
  return 0;
}
