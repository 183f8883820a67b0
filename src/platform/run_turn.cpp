/*
 * Joins the host's word for a directory, the patience in words and the lock's path into one
 * sentence.
 */
#include "platform/run_turn.h"

namespace arkivate {

std::string TurnNeverCameText(std::string_view directoryWord, std::string_view shownLock) {
  return "another arkivate run in this " + std::string(directoryWord) + " has been busy for " +
         std::string(kTurnPatienceText) + " (it holds " + std::string(shownLock) +
         "); this run stops";
}

}  // namespace arkivate
