/*
 * Sets every identity text in one function; the title line is joined from the name, separator and
 * version, so those three must be filled before it.
 */
#include "core/identity_texts.h"

#include <string>

#include "version.h"

namespace arkivate {

IdentityTexts PrepareIdentityTexts() {
  IdentityTexts ids;
  ids.programName = "ARKIVATE";
  ids.nameSeparator = " ";
  ids.versionText = "v" + std::string(kVersion);
  ids.titleLine =
      ids.programName + ids.nameSeparator + ids.versionText + " - packet-radio log archiver";
  ids.bannerLine1 = "Daily archives of your terminal log";
  ids.bannerLine2 = "Free software for radio amateurs";
  ids.webAddress = "https://example.org/arkivate";
  return ids;
}

}  // namespace arkivate
