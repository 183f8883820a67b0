// A log beside its save directory on a real host, converted and deleted as
// a run does, for the deletion's tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "checksums/checksum_list.h"
#include "config/built_in_settings.h"
#include "config/config_reader.h"
#include "deletion/deletion_journal.h"
#include "deletion/source_deletion.h"
#include "platform/shown_path.h"
#include "support/test_platform.h"

namespace arkivate::testing {

const std::string kA = "DL1ABC-5   via DB0XYZ 12/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n";
const std::string kB = "DL2XYZ-1   via DB0XYZ 12/03/1997 11:15:02 to DB0AAA-1  11:47:30\r\n";
const std::string kC = "DL3QRP-7   via DB0XYZ 12/03/1997 12:15:02 to DB0AAA-1  12:47:30\r\n";

// The log beside its save directory, converted and deleted as a run does.
struct Deletion {
  TestHost host;
  Settings settings;
  ArchivePaths paths;
  DeletionFiles files;
  std::string stamp = "19970314";

  explicit Deletion(std::string_view log) {
    host.dir.MakeDirectory("LOGS");
    host.dir.WriteFile("TSTHOST.LOG", log);
    host.dir.WriteFile("ARKIVATE.CFG", "");  // what runs take turns on
    settings = BuiltInSettings(host.dir.Dos());
    NameFor(stamp);
  }
  void NameFor(const std::string& day) {
    stamp = day;
    paths = MakeArchivePaths(day, settings.currentDir, settings.logName, settings.savePath);
    files = DeletionFilesFor(paths);
  }
  // Converts what is not archived yet and names the archive, as a run does
  // on an archiving day; `beforeNaming` runs once the journal is written,
  // as a kill there would find it.
  ConvertResult Convert(const std::function<void()>& beforeNaming = {}) {
    // The hook is this conversion's alone, whichever way it ends.
    struct Hooked {
      TestHost& host;
      ~Hooked() { host.beforeArchiveNamed = nullptr; }
    } hooked{host};
    host.beforeArchiveNamed = beforeNaming;
    SourceDeletion deletion(*host.platform, paths, ConfigPath(settings), true);
    PendingArchive pending = ConvertUnnamed(deletion);
    deletion.Commit(pending);
    return pending.result;
  }
  // What `deletion` archives of the log, converted as a run does and not
  // yet named: its Commit comes next.
  PendingArchive ConvertUnnamed(SourceDeletion& deletion) {
    deletion.BeginArchiving();
    const ArchiveRange range = deletion.Range();
    return ConvertLog(*host.platform, paths, settings, ComputeHeaderLayout(settings.columns),
                      PrepareIdentityTexts(), range.from, range.until);
  }
  // The names the deletion's files have now, as the free steps take them;
  // the fixed names unless another user has one.
  FilesInUse InUse() { return NamesInUse(*host.platform, files); }
  std::string Body() const {
    const std::string archive = host.dir.ReadFile("LOGS/" + stamp + ".LOG");
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) at = archive.find("\r\n", at) + 2;
    return archive.substr(at);
  }
  // A path as our stderr lines name it.
  std::string Shown(const std::string& dosPath) const { return ShownPath(*host.platform, dosPath); }
  // The deletion's hidden files; not the turn's lock file, which stands
  // while a deletion of the test still holds the turn, nor the checksum
  // list's files, which the list's own tests hold (checksum_list_test.cpp).
  std::string Hidden() const {
    std::string hidden;
    for (const std::string dir : {"", "LOGS"}) {
      std::string listing = host.dir.List(dir);
      std::size_t at = 0;
      while (at < listing.size()) {
        const auto end = std::min(listing.find(' ', at), listing.size());
        const std::string name = listing.substr(at, end - at);
        if (name.front() == '.' && name != kRunLockName &&
            !std::string_view(name).starts_with(kChecksumListName))
          hidden += name + " ";
        at = end + 1;
      }
    }
    return hidden;
  }
  // A run stopped after it moved the log aside, to which a writer that had
  // opened it before the move then appended `late`.
  void StoppedAfterTheMove(const std::string& late) {
    ASSERT_EQ(::rename(host.dir.Host("TSTHOST.LOG").c_str(),
                       host.dir.Host(".TSTHOST.LOG.arkivate-old").c_str()),
              0);
    host.platform->AppendToFile(".TSTHOST.LOG.arkivate-old", late);
  }
  std::optional<JournalRecord> Journal() const {
    if (!host.dir.Exists(".TSTHOST.LOG.arkivate")) return std::nullopt;
    return ParseJournal(host.dir.ReadFile(".TSTHOST.LOG.arkivate"));
  }
};

// What the archive makes of kA, kB and kC.
const std::string kConvertedA = "DL1ABC-5   12/03/1997 10:15:> 10:47:\r\n";
const std::string kConvertedB = "DL2XYZ-1   12/03/1997 11:15:> 11:47:\r\n";
const std::string kConvertedC = "DL3QRP-7   12/03/1997 12:15:> 12:47:\r\n";

// The host, with a program that opened the log before it was moved and
// keeps it open.
class KeptOpenAfterTheMove : public OverPosixHost {
 public:
  using OverPosixHost::OverPosixHost;
  std::unique_ptr<HeldFile> HoldFile(std::string_view path) override {
    return std::make_unique<StillOpen>(OverPosixHost::HoldFile(path));
  }

 private:
  class StillOpen : public PassingHeldFile {
   public:
    using PassingHeldFile::PassingHeldFile;
    void Remove() override { ADD_FAILURE() << "removed while a program still writes to it"; }
    bool LetWaitersThrough() override { return false; }
  };
};

}  // namespace arkivate::testing
