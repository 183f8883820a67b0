// The Windows host's answers to the dry run's questions (ChangeQuestions):
// whether a change would go through, asked of Windows without making it,
// and decided by windows_change_rule.h. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace arkivate::windows {

// ChangeQuestions::CheckChange: raises the failure the change of `kind`
// at `path` would raise, where Windows tells it beforehand.
void CheckChange(ChangeKind kind, std::string_view path);

// ChangeQuestions::WhyNameCannotGo: the reason removing or moving what has
// the name `path` would fail with, or nothing.
std::optional<std::string> WhyNameCannotGo(std::string_view path);

// ChangeQuestions::WhyNameCannotBeMade: the reason a file could not be made
// under `path` by its name alone (past MAX_PATH), or nothing.
std::optional<std::string> WhyNameCannotBeMade(std::string_view path);

}  // namespace arkivate::windows
