// The texts that name the program: shown on the console, copied into the
// default configuration file and written at the head of every archive.
//
// PrepareIdentityTexts fills them once, as the run starts (with the version
// of the build); they are read-only from then on.
#pragma once

#include <string>

namespace arkivate {

struct IdentityTexts {
  std::string programName;    // also names the default configuration file
  std::string nameSeparator;  // between the name and the version; after the archive's "-"
  std::string versionText;
  std::string titleLine;  // programName, nameSeparator, versionText, then more
  std::string bannerLine1;
  std::string bannerLine2;
  std::string webAddress;
};

IdentityTexts PrepareIdentityTexts();

}  // namespace arkivate
