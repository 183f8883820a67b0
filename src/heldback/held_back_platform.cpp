#include "heldback/held_back_platform.h"

#include <algorithm>
#include <cstring>

#include "failure/failure.h"
#include "platform/shown_path.h"
#include "text/directory.h"

namespace arkivate {
namespace {

HeldBackPlatform::Entry Gone() {
  HeldBackPlatform::Entry entry;
  entry.gone = true;
  return entry;
}

// Files this run would make have no host device: no identity the host
// hands out is taken for one of them.
constexpr std::uint64_t kHeldBackDevice = ~std::uint64_t{0};

std::string Shown(Platform& host, std::string_view path) { return ShownPath(host, path); }

// A file as this run left it: the host file's first bytes, then what the
// run wrote. Reads are positional, so threads may share it where the host
// file lets them.
class HeldBackInput : public InputFile {
 public:
  HeldBackInput(std::unique_ptr<InputFile> host, const HeldBackPlatform::Entry& entry)
      : host_(std::move(host)),
        hostSize_(entry.hostSize),
        bytes_(entry.bytes),
        identity_(entry.identity) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t n = ReadAt(at_, buffer, capacity);
    at_ += n;
    return n;
  }
  void Seek(std::uint64_t offset) override { at_ = offset; }
  FileIdentity Identity() override { return identity_; }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    if (offset < hostSize_) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(capacity, hostSize_ - offset));
      return host_->ReadAt(offset, buffer, n);
    }
    const std::uint64_t at = offset - hostSize_;
    if (at >= bytes_.size()) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, bytes_.size() - at));
    std::memcpy(buffer, bytes_.data() + at, n);
    return n;
  }
  unsigned ConcurrentReaders() override { return host_ ? host_->ConcurrentReaders() : 1; }

 private:
  std::unique_ptr<InputFile> host_;
  std::uint64_t hostSize_;
  std::string bytes_;
  FileIdentity identity_;
  std::uint64_t at_ = 0;
};

}  // namespace

std::uint64_t CountLineFeeds(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kLows = 0x7f7f7f7f7f7f7f7f;
  constexpr std::uint64_t kEvenBytes = 0x00ff00ff00ff00ff;
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    // Each byte lane counts the line feeds at its place in up to 255 words.
    std::uint64_t lanes = 0;
    const std::size_t words = std::min<std::size_t>((bytes.size() - at) / 8, 255);
    for (std::size_t i = 0; i < words; ++i, at += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      const std::uint64_t x = word ^ (kOnes * '\n');
      // Bit 7 of a byte of x is set here where the byte is 0, and only there.
      lanes += ~(((x & kLows) + kLows) | x | kLows) >> 7;
    }
    const std::uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
    count += (pairs * 0x0001000100010001) >> 48;
  }
  return count + static_cast<std::uint64_t>(std::count(bytes.begin() + at, bytes.end(), '\n'));
}

// An archive counted, not kept: its size and its lines, so that the memory
// of a dry run does not grow with the log.
class HeldBackArchive : public OutputFile {
 public:
  HeldBackArchive(HeldBackPlatform& platform, std::string path)
      : platform_(platform), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    size_ += bytes.size();
    lines_ += CountLineFeeds(bytes);
  }

  FinishResult Finish() override {
    // Named never over another file, as the host names it.
    if (NameTaken(platform_, path_)) {
      if (!platform_.Examine(path_))
        Fail(kAccessDenied, Place::kHeldBackUnkept,
             "cannot create " + Shown(platform_.host_, path_) +
                 ": something that is not a file has its name");
      return FinishResult::kNameTaken;
    }
    HeldBackPlatform::Entry& entry = platform_.Put(path_);
    entry.archive = true;
    entry.unkept = size_;
    entry.identity = platform_.NewIdentity(size_);
    platform_.Record(HeldBackChange::kCreate, path_, "", size_, lines_);
    return FinishResult::kDone;
  }

 private:
  HeldBackPlatform& platform_;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t lines_ = 0;
};

// A file held for the run: the host was asked whether another program has
// it open, and let it go at once. Like a held file it is the file itself,
// whatever name it has: it reads on after it was moved or removed, and
// moving and removing it are recorded.
class HeldBackHeldFile : public HeldFile {
 public:
  HeldBackHeldFile(HeldBackPlatform& platform, std::string path, HeldBackPlatform::Entry file,
                   bool alone)
      : platform_(platform), path_(std::move(path)), file_(std::move(file)), alone_(alone) {}

  bool Alone() override { return alone_; }
  FileIdentity Identity() override {
    // A host file nothing was added to is looked at as it is now: what a
    // terminal appends meanwhile is in it, as in the file the host holds.
    if (!file_.hostPath.empty() && file_.bytes.empty()) {
      if (const auto now = platform_.host_.Examine(file_.hostPath)) {
        file_.identity = *now;
        file_.hostSize = now->size;
      }
    }
    return file_.identity;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    if (!input_ || input_->Identity().size != file_.identity.size) {
      auto host = file_.hostPath.empty() ? nullptr : platform_.host_.OpenForReading(file_.hostPath);
      input_ = std::make_unique<HeldBackInput>(std::move(host), file_);
    }
    return input_->ReadAt(offset, buffer, capacity);
  }
  bool MoveTo(std::string_view path) override {
    // The new name as written, as the hosts' moves name it (Windows shows a
    // doubled separator once).
    const std::string shown = Shown(platform_.host_, path_) + " to " + std::string(path);
    if (NameTaken(platform_, path))
      Fail(kAccessDenied, Place::kHeldBackMove,
           "cannot move " + shown + ": " + platform_.questions_.WordsFor(NameError::kTaken));
    if (const auto why = platform_.WhyNameCannotGo(path_))
      Fail(kAccessDenied, Place::kHeldBackMove, "cannot move " + shown + ": " + *why);
    Identity();
    platform_.Put(path_, Gone());
    platform_.Put(path, file_);
    platform_.Record(HeldBackChange::kMove, path_, std::string(path));
    path_ = std::string(path);
    return true;
  }
  void Remove() override {
    if (const auto why = platform_.Remove(path_))
      Fail(kAccessDenied, Place::kHeldBackRemove,
           "cannot delete " + Shown(platform_.host_, path_) + ": " + *why);
  }
  // Nobody waits for a file that is not held.
  bool LetWaitersThrough() override { return true; }

 private:
  HeldBackPlatform& platform_;
  std::string path_;
  HeldBackPlatform::Entry file_;
  bool alone_;
  std::unique_ptr<InputFile> input_;  // the file as it was last looked at
};

HeldBackPlatform::HeldBackPlatform(Platform& host, ChangeQuestions& questions)
    : host_(host), questions_(questions) {}
HeldBackPlatform::~HeldBackPlatform() = default;

std::string HeldBackPlatform::Key(std::string_view path) { return host_.HostPath(path); }

HeldBackPlatform::Entry* HeldBackPlatform::Find(std::string_view path) {
  if (entries_.empty()) return nullptr;
  if (const auto entry = entries_.find(Key(path)); entry != entries_.end()) return &entry->second;
  // A link to a file beside it reads what the run left of that file.
  FileLink link;
  try {
    link = host_.ExamineLink(path);
  } catch (const Failure&) {
    return nullptr;  // the host's own call then fails in its own words
  }
  if (link.kind != FileLink::kLinkInSameDirectory) return nullptr;
  const auto entry = entries_.find(Key(link.target));
  return entry == entries_.end() ? nullptr : &entry->second;
}

HeldBackPlatform::Entry& HeldBackPlatform::Put(std::string_view path) { return Put(path, Entry()); }

HeldBackPlatform::Entry& HeldBackPlatform::Put(std::string_view path, Entry entry) {
  entry.dosPath = std::string(path);
  return entries_[Key(path)] = std::move(entry);
}

FileIdentity HeldBackPlatform::NewIdentity(std::uint64_t size) {
  FileIdentity identity;
  identity.device = kHeldBackDevice;
  identity.inode = ++made_;
  identity.size = size;
  identity.modifiedNanoseconds = static_cast<std::int64_t>(made_);
  return identity;
}

std::map<std::string, std::optional<std::uint64_t>> HeldBackPlatform::ChangedFiles() {
  std::map<std::string, std::optional<std::uint64_t>> changed;
  for (const auto& [key, entry] : entries_) {
    if (entry.gone) {
      changed[key] = std::nullopt;
    } else {
      changed[key] = entry.identity.size;
    }
  }
  return changed;
}

std::unique_ptr<InputFile> HeldBackPlatform::OpenForReading(std::string_view path) {
  Entry* entry = Find(path);
  if (!entry) return host_.OpenForReading(path);
  if (entry->gone)
    Fail(kFileNotFound, Place::kHeldBackOpen,
         "cannot open " + Shown(host_, path) + ": " + questions_.WordsFor(NameError::kMissing));
  if (entry->archive)
    Fail(kAccessDenied, Place::kHeldBackUnkept,
         "cannot open " + Shown(host_, path) +
             ": an archive of this dry run, kept as its size alone");
  std::unique_ptr<InputFile> host;
  if (!entry->hostPath.empty()) host = host_.OpenForReading(entry->hostPath);
  return std::make_unique<HeldBackInput>(std::move(host), *entry);
}

std::unique_ptr<OutputFile> HeldBackPlatform::CreateArchive(std::string_view path) {
  questions_.CheckChange(ChangeKind::kCreate, path);
  return std::make_unique<HeldBackArchive>(*this, std::string(path));
}

std::vector<std::string> HeldBackPlatform::MatchingNames(std::string_view pattern) {
  std::vector<std::string> names = host_.MatchingNames(pattern);
  if (entries_.empty()) return names;
  const std::string directory(SplitLastPart(pattern).directory);
  // Names the run removed are gone; one it made is found by its exact name
  // (the run looks for nothing else).
  std::erase_if(names, [&](const std::string& name) {
    const Entry* entry = Find(directory + name);
    return entry && entry->gone;
  });
  const std::string_view name = SplitLastPart(pattern).name;
  if (name.find_first_of("*?") == std::string_view::npos) {
    const Entry* entry = Find(pattern);
    const std::string upper = AsciiUpperCase(name);
    if (entry && !entry->gone && std::find(names.begin(), names.end(), upper) == names.end() &&
        !name.starts_with('.')) {
      names.push_back(upper);
      std::sort(names.begin(), names.end());
    }
  }
  return names;
}

std::optional<std::string> HeldBackPlatform::Remove(std::string_view path) {
  const std::string key = Key(path);
  if (const auto entry = entries_.find(key); entry != entries_.end()) {
    if (entry->second.gone) return std::nullopt;
  } else {
    if (!NameTaken(host_, path)) return std::nullopt;
    if (auto why = questions_.WhyNameCannotGo(path)) return why;
  }
  Put(path, Gone());
  Record(HeldBackChange::kRemove, std::string(path));
  return std::nullopt;
}

std::optional<FileIdentity> HeldBackPlatform::Examine(std::string_view path) {
  const Entry* entry = Find(path);
  if (!entry) return host_.Examine(path);
  if (entry->gone) return std::nullopt;
  return entry->identity;
}

FileLink HeldBackPlatform::ExamineLink(std::string_view path) {
  // A name the run made or removed is its own file, or nothing: a link
  // only where the host has one the run left alone.
  if (entries_.count(Key(path))) return {};
  return host_.ExamineLink(path);
}

bool HeldBackPlatform::IsReadOnly(std::string_view path) {
  const Entry* entry = Find(path);
  if (!entry) return host_.IsReadOnly(path);
  return !entry->gone && !entry->hostPath.empty() && host_.IsReadOnly(entry->hostPath);
}

OwnFile HeldBackPlatform::ReadOwnFile(std::string_view path) {
  const auto entry = entries_.find(Key(path));
  if (entry == entries_.end()) return host_.ReadOwnFile(path);
  if (entry->second.gone) return {};
  if (!entry->second.hostPath.empty()) {
    // The host's file as far as the run found it, then what the run added.
    OwnFile own = host_.ReadOwnFile(entry->second.hostPath);
    if (own.kind == OwnFile::kOurs) {
      own.bytes.resize(std::min<std::uint64_t>(own.bytes.size(), entry->second.hostSize));
      own.bytes += entry->second.bytes;
    }
    return own;
  }
  if (entry->second.archive)
    return {OwnFile::kNotOurs, "", "it is larger than a file of this program can be"};
  return {OwnFile::kOurs, entry->second.bytes, ""};
}

NameLook HeldBackPlatform::LookAtName(std::string_view path) {
  const auto entry = entries_.find(Key(path));
  if (entry == entries_.end()) return host_.LookAtName(path);
  // What this run made is its own; what it removed is no one's.
  if (entry->second.gone) return {};
  return {NameLook::kThisUser, "", entry->second.identity};
}

std::vector<std::string> HeldBackPlatform::NamesBeginning(std::string_view prefix) {
  std::vector<std::string> names = host_.NamesBeginning(prefix);
  if (entries_.empty()) return names;
  const auto [directory, start] = SplitLastPart(prefix);
  std::erase_if(names, [&](const std::string& name) {
    const auto entry = entries_.find(Key(name));
    return entry != entries_.end() && entry->second.gone;
  });
  const std::string here = Key(std::string(directory) + ".");
  for (const auto& [key, entry] : entries_) {
    const auto [dos, name] = SplitLastPart(entry.dosPath);
    if (entry.gone || !name.starts_with(start) || Key(std::string(dos) + ".") != here) {
      continue;
    }
    const std::string path = std::string(directory) + std::string(name);
    if (std::find(names.begin(), names.end(), path) == names.end()) names.push_back(path);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> HeldBackPlatform::RemoveName(std::string_view path) {
  return Remove(path);
}

std::optional<std::string> HeldBackPlatform::WhyNameCannotGo(std::string_view path) {
  if (entries_.count(Key(path))) return std::nullopt;
  return questions_.WhyNameCannotGo(path);
}

void HeldBackPlatform::ReplaceFile(std::string_view path, std::string_view temporaryPath,
                                   std::string_view bytes) {
  questions_.CheckChange(ChangeKind::kReplace, path);
  // Made and renamed within the call, so no change that stays; but what has
  // its name must be removable first, as the host removes it.
  if (!entries_.count(Key(temporaryPath))) {
    if (const auto why = questions_.WhyNameCannotGo(temporaryPath))
      Fail(kAccessDenied, Place::kHeldBackWrite,
           "cannot write " + Shown(host_, path) + ": " + *why);
    if (const auto why = questions_.WhyNameCannotBeMade(temporaryPath))
      Fail(kBadFileName, Place::kHeldBackWrite, "cannot write " + Shown(host_, path) + ": " + *why);
    // A temporary a stopped run left goes first, as the host removes it.
    if (NameTaken(host_, temporaryPath)) {
      Put(temporaryPath, Gone());
      Record(HeldBackChange::kRemove, std::string(temporaryPath));
    }
  }
  Entry& entry = Put(path);
  entry.bytes = std::string(bytes);
  entry.identity = NewIdentity(bytes.size());
  Record(HeldBackChange::kReplace, std::string(path), "", bytes.size());
}

void HeldBackPlatform::AppendToFile(std::string_view path, std::string_view bytes) {
  Entry* entry = entries_.count(Key(path)) ? &entries_[Key(path)] : nullptr;
  if (!entry) {
    questions_.CheckChange(ChangeKind::kAppend, path);
    Entry made;
    if (const auto there = host_.LookAtName(path).file) {
      made.hostPath = std::string(path);
      made.hostSize = there->size;
      made.identity = *there;
    } else {
      made.identity = NewIdentity(0);
    }
    entry = &Put(path, made);
  } else if (entry->gone) {
    entry = &Put(path);
    entry->identity = NewIdentity(0);
  }
  entry->bytes.append(bytes);
  entry->identity.size = entry->hostSize + entry->bytes.size();
  ++entry->identity.modifiedNanoseconds;
  Record(HeldBackChange::kAppend, std::string(path), "", bytes.size());
}

std::unique_ptr<HeldFile> HeldBackPlatform::HoldFile(std::string_view path) {
  Entry file;
  bool alone = true;
  if (const Entry* entry = Find(path)) {
    if (entry->gone)
      Fail(kFileNotFound, Place::kHeldBackOpen,
           "cannot open " + Shown(host_, path) + ": " + questions_.WordsFor(NameError::kMissing));
    file = *entry;
    // Still the host's file beneath what the run added to it: whoever has
    // that open has this one open.
    if (!file.hostPath.empty()) {
      auto held = host_.HoldFile(file.hostPath);
      if (!held) return nullptr;
      alone = held->Alone();
    }
  } else {
    // The host's own answer: held only while it is asked, then let go.
    auto held = host_.HoldFile(path);
    if (!held) return nullptr;
    alone = held->Alone();
    file.hostPath = std::string(path);
    file.identity = held->Identity();
    file.hostSize = file.identity.size;
  }
  return std::make_unique<HeldBackHeldFile>(*this, std::string(path), std::move(file), alone);
}

// No lock: a dry run never makes a run beside it wait, and never waits for
// one; it asks the host how the turn stands at this moment, and fails where
// the run would (a lock another user holds).
std::unique_ptr<RunLock> HeldBackPlatform::LockRun(std::string_view path) {
  const TurnLook look = questions_.LookAtTurn(path);
  wouldWait_ = wouldWait_ || look.busy;
  return std::make_unique<RunLock>(look.whyAlone);
}

}  // namespace arkivate
