// How long a run waits for its turn (Platform::LockRun), the same on every
// host, and the words that say so: the host's failure when the turn never
// came, and the dry run's line when it would wait.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace arkivate {

// Another run in the same directory is waited for this long at most, its
// lock looked at again every kTurnPoll.
inline constexpr std::chrono::minutes kTurnPatience{10};
inline constexpr std::chrono::milliseconds kTurnPoll{20};

// kTurnPatience in words, for the lines that name it.
inline constexpr std::string_view kTurnPatienceText = "ten minutes";

// The failure's text when another run held the turn for kTurnPatience:
// `directoryWord` is the host's word for a directory ("directory",
// "folder"), `shownLock` the lock file as our lines show a path.
std::string TurnNeverCameText(std::string_view directoryWord, std::string_view shownLock);

}  // namespace arkivate
