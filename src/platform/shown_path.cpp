#include "platform/shown_path.h"

namespace arkivate {

std::string PathBesideHost(std::string_view dosPath, std::string_view hostPath) {
  std::string shown;
  shown.reserve(dosPath.size() + hostPath.size() + 3);
  for (std::size_t i = 0; i < dosPath.size(); ++i) {
    // "\\" after a part, never the "\\?\" or "\\server" that may begin a path.
    if (i > 1 && dosPath[i] == '\\' && dosPath[i - 1] == '\\') continue;
    shown += dosPath[i];
  }
  if (!hostPath.empty() && hostPath != dosPath) {
    shown += " (";
    shown += hostPath;
    shown += ")";
  }
  return shown;
}

std::string ShownPath(ConversionFiles& files, std::string_view dosPath) {
  return PathBesideHost(dosPath, files.HostPath(dosPath));
}

}  // namespace arkivate
