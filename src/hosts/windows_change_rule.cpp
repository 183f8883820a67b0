#include "hosts/windows_change_rule.h"

namespace arkivate::windows {
namespace {

// Refused only on what Windows told: rights it did not tell refuse nothing.
bool Lacks(const Rights& rights, std::uint32_t right) {
  return rights.told && (rights.granted & right) != right;
}

// In the order Windows meets them: the path is converted before anything
// reaches the volume, and the volume answers before the folder's access
// list is asked.
std::optional<std::uint32_t> MakingRefusal(const ChangeFacts& facts) {
  if (facts.pastPathLimit) return errors::kFileNameTooLong;
  if (facts.volumeRefusal != 0) return facts.volumeRefusal;
  if (Lacks(facts.folder, rights::kAddFile)) return errors::kAccessDenied;
  return std::nullopt;
}

// Windows lets a file go with either right: DELETE on it, or
// FILE_DELETE_CHILD on its folder.
bool MayRemove(const ChangeFacts& facts) {
  return !facts.directory && !facts.readOnly &&
         !(Lacks(facts.file, rights::kDeleteFile) && Lacks(facts.folder, rights::kDeleteChild));
}

}  // namespace

std::optional<Refusal> RefusalOf(ChangeKind kind, const ChangeFacts& facts) {
  if (kind == ChangeKind::kAppend && facts.exists) {
    if (facts.volumeRefusal != 0) return Refusal{facts.volumeRefusal, ChangeStep::kMake};
    if (facts.directory || facts.readOnly || Lacks(facts.file, rights::kAppendToFile))
      return Refusal{errors::kAccessDenied, ChangeStep::kMake};
    return std::nullopt;
  }
  if (const auto error = MakingRefusal(facts)) return Refusal{*error, ChangeStep::kMake};
  if (kind == ChangeKind::kReplace && facts.exists && !MayRemove(facts))
    return Refusal{errors::kAccessDenied, ChangeStep::kName};
  return std::nullopt;
}

std::optional<std::uint32_t> RemovalRefusal(const ChangeFacts& facts) {
  if (!facts.exists) return std::nullopt;
  if (facts.volumeRefusal != 0) return facts.volumeRefusal;
  if (!MayRemove(facts)) return errors::kAccessDenied;
  return std::nullopt;
}

}  // namespace arkivate::windows
