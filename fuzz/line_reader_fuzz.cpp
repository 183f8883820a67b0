// The line reader on any bytes, read in chunks of any size: lines never hold
// a CR, never exceed the longest text, and a too-long line or the end are
// the only failures.
#include "fuzz_support.h"
#include "text/text_file.h"
#include "text/text_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace arkivate;
  if (size < 1) return 0;
  const std::size_t chunk = 1 + data[0] * 97;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  TextFileReader reader(std::make_unique<fuzz::MemoryFile>(bytes, chunk), "F");
  std::size_t total = 0;
  try {
    while (!reader.AtEnd()) {
      const std::string_view line = reader.ReadLine();
      fuzz::Expect(line.find('\r') == std::string_view::npos);
      fuzz::Expect(line.find('\x1a') == std::string_view::npos);
      fuzz::Expect(line.size() <= kMaxTextLength);
      total += line.size();
    }
    fuzz::Expect(total <= bytes.size());
  } catch (const Failure& failure) {
    fuzz::Expect(failure.code() == kTextTooLong);
  }
  return 0;
}
