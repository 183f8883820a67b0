#include "core/identity_texts.h"

#include <initializer_list>
#include <string_view>

#include "version.h"

namespace arkivate {
namespace {

// The identity is held as single characters, joined when the run starts.
std::string Join(std::initializer_list<char> pieces) {
  return std::string(pieces.begin(), pieces.end());
}

std::string JoinEach(std::string_view text) {
  std::string joined;
  for (char piece : text) joined.push_back(piece);
  return joined;
}

}  // namespace

IdentityTexts PrepareIdentityTexts() {
  IdentityTexts ids;
  ids.programName = Join({'A', 'R', 'K', 'I', 'V', 'A', 'T', 'E'});
  ids.nameSeparator = Join({' '});
  ids.versionText = Join({'v'}) + JoinEach(kVersion);
  ids.titleLine = ids.programName + ids.nameSeparator + ids.versionText +
                  Join({' ', '-', ' ', 'p', 'a', 'c', 'k', 'e', 't', '-', 'r', 'a', 'd', 'i',
                        'o', ' ', 'l', 'o', 'g', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e', 'r'});
  ids.bannerLine1 = Join({'D', 'a', 'i', 'l', 'y', ' ', 'a', 'r', 'c', 'h', 'i', 'v',
                          'e', 's', ' ', 'o', 'f', ' ', 'y', 'o', 'u', 'r', ' ', 't',
                          'e', 'r', 'm', 'i', 'n', 'a', 'l', ' ', 'l', 'o', 'g'});
  ids.bannerLine2 =
      Join({'F', 'r', 'e', 'e', ' ', 's', 'o', 'f', 't', 'w', 'a', 'r', 'e', ' ', 'f', 'o',
            'r', ' ', 'r', 'a', 'd', 'i', 'o', ' ', 'a', 'm', 'a', 't', 'e', 'u', 'r', 's'});
  ids.webAddress = Join({'h', 't', 't', 'p', 's', ':', '/', '/', 'e', 'x', 'a', 'm', 'p', 'l',
                         'e', '.', 'o', 'r', 'g', '/', 'a', 'r', 'k', 'i', 'v', 'a', 't', 'e'});
  return ids;
}

}  // namespace arkivate
