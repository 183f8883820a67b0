// The configuration reader on any file: every line applies or is skipped,
// and the settings it leaves can be shown in the usage report and laid out
// as an archive header without a failure of their own.
#include "app/console_reports.h"
#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "convert/archive_header.h"
#include "core/identity_texts.h"
#include "fuzz_support.h"
#include "text/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace arkivate;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Settings settings = BuiltInSettings("C:\\TERM");
  TextFileReader reader(std::make_unique<fuzz::MemoryFile>(bytes, 4096), "ARKIVATE.CFG");
  try {
    while (!reader.AtEnd()) ApplyConfigLine(settings, reader.ReadLine());
  } catch (const Failure& failure) {
    fuzz::Expect(failure.code() == kTextTooLong);
    return 0;
  }
  fuzz::Expect(settings.deleteStrings.size() <= kMaxDeleteStrings);
  const HeaderLayout layout = ComputeHeaderLayout(settings.columns);
  fuzz::Expect(SeparatorLine(layout).find_first_not_of('=') == std::string::npos);
  fuzz::ConsolePlatform platform;
  Console console(platform);
  ShowUsageReport(console, settings, PrepareIdentityTexts());
  fuzz::Expect(console.column() == 1);
  return 0;
}
