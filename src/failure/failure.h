// Failures: the numeric codes the text and file services raise, and the one
// exception type that carries them to the stage boundary in RunProgram.
#pragma once

#include <stdexcept>
#include <string>

#include "failure/failure_places.h"

namespace arkivate {

// The failure codes in use. Host errors that fit none of them are mapped in
// the platform layer, which gives them codes of their own (a FailureCode
// holds any int).
enum FailureCode : int {
  kBadArgument = 5,      // negative count, start below 1, empty pattern
  kOverflow = 6,         // a whole number outside -32768..32767
  kOutOfMemory = 7,      // the host could not give the memory a step needs
  kBadIndex = 9,         // an index outside a table
  kTextTooLong = 15,     // a text longer than kMaxTextLength
  kFileNotFound = 53,    // a file to read is missing; nothing matched a pattern
  kDeviceError = 57,     // the device reported an input/output error
  kDiskFull = 61,        // the disk cannot take a write in full
  kInputPastEnd = 62,    // ReadLine with no byte left
  kBadFileName = 64,     // a name the host cannot hold
  kTooManyFiles = 67,    // the host ran out of file handles
  kWriteProtected = 70,  // a read-only file system
  kAccessDenied = 75,    // permission, or a directory where a file is expected
  kPathNotFound = 76,    // a directory of the path is missing
};

// A failure is raised where it happens and caught only by RunProgram, which
// takes the ending of the stage in force. `place` names the raising site
// (the register in failure_places.h); it is what the fatal message shows
// after "pgm-ctr:". what() is the diagnostic line for stderr, without the
// program-name prefix. The code and the place have types of their own, so
// that the two cannot be passed the wrong way round.
class Failure : public std::runtime_error {
 public:
  Failure(FailureCode code, Place place, const std::string& diagnostic)
      : std::runtime_error(diagnostic),
        code_(static_cast<int>(code)),
        place_(static_cast<int>(place)) {}

  int code() const { return code_; }
  int place() const { return place_; }
  // Whether it was raised at `site`: what a typed check beside a raising
  // site asks (IsReadPastEnd, say), since a code is shared by failures of
  // different kinds.
  bool RaisedAt(Place site) const { return place_ == static_cast<int>(site); }

 private:
  int code_;
  int place_;
};

[[noreturn]] inline void Fail(FailureCode code, Place place, const std::string& diagnostic) {
  throw Failure(code, place, diagnostic);
}

}  // namespace arkivate
