#include "app/command_line.h"

#include "text/text_parts.h"

namespace arkivate {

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

}  // namespace arkivate
