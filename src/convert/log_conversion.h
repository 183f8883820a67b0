// Copying the log into the archive: the header, then the archive line of
// each kept log line (line_conversion.h). One entry for either pass over the
// log: the log is opened once, its first line decides whether it is
// converted at all, the plan (cuts and header) is made once, then the pass
// fills the archive. The archive is handed back written but unnamed, so that
// what must be durable before it appears (the deletion's journal) is
// written in a step of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "convert/archive_header.h"
#include "convert/archive_naming.h"
#include "convert/log_pass.h"
#include "core/identity_texts.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "text/text_file.h"

namespace arkivate {

enum class ConvertOutcome {
  kConverted,
  kRefused,  // the source's first line begins with "-": an archive already
};

struct ConvertResult {
  ConvertOutcome outcome = ConvertOutcome::kConverted;
  std::uint64_t from = 0;  // the first byte of the log that the archive holds
  // The source as read, when it was read to its very end (its size: where
  // the reading stopped); what the deletion insists on finding. Empty when
  // text follows an end-of-file mark.
  std::optional<FileIdentity> source;
  // When text follows an end-of-file mark: the source with the size at the
  // first byte of that text, which the next archive of a kept log begins with.
  std::optional<FileIdentity> markedSource;
  std::uint64_t archiveSize = 0;  // bytes of the archive, header included
  // The log lines read and those a delete string dropped (LogRead); both 0
  // for a refused source.
  std::uint64_t records = 0;
  std::uint64_t dropped = 0;
  // The archive's device and inode, where the host tells them before it is
  // named: what a later run checks before it deletes on the archive's word.
  std::optional<FileIdentity> archive;
  // The SHA-256 of every byte of the archive, as written (64 lowercase hex
  // digits): what the checksum list records.
  std::string digest;
};

// An archive with every byte written and handed to the host, under no name
// yet: nothing of the conversion is visible. Destroying it unnamed leaves no
// archive. For a refused source there is no archive, only the result.
struct PendingArchive {
  ConvertResult result;
  std::unique_ptr<TextFileWriter> archive;
};

// Gives a converted archive its name, never over an existing file: kNameTaken
// when a run beside this one named its archive first (this one then goes).
// The archive is complete under its name, durably, when this returns kDone.
FinishResult NameArchive(PendingArchive& pending);

// The whole pass over the source from byte `from` on (0: the whole log), up
// to `until` or the size it had when opened, whichever comes first; a line
// feed alone ends a line, as in a log written on a Linux host. Any failure
// passes on as a Failure and leaves no archive.
PendingArchive ConvertLog(ConversionFiles& files, const ArchivePaths& paths,
                          const Settings& settings, const HeaderLayout& layout,
                          const IdentityTexts& ids, std::uint64_t from = 0,
                          std::uint64_t until = kWholeFile, const ConversionOptions& options = {});

}  // namespace arkivate
