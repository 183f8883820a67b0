// Failures: the numeric codes the text and file services raise, and the one
// exception type that carries them to the stage boundary in RunProgram.
#pragma once

#include <stdexcept>
#include <string>

namespace arkivate {

// The failure codes in use. Host errors that fit none of them are mapped in
// the platform layer.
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
// takes the ending of the stage in force. `place` is a small number naming
// the raising site (text services 10-49, platform 50-99, configuration
// 100-149, schedule 150-199, conversion 200-249, run control 250-299); it is
// what the fatal message shows after "pgm-ctr:". what() is the diagnostic
// line for stderr, without the program-name prefix.
class Failure : public std::runtime_error {
 public:
  Failure(int code, int place, const std::string& diagnostic)
      : std::runtime_error(diagnostic), code_(code), place_(place) {}

  int code() const { return code_; }
  int place() const { return place_; }

 private:
  int code_;
  int place_;
};

[[noreturn]] inline void Fail(int code, int place, const std::string& diagnostic) {
  throw Failure(code, place, diagnostic);
}

}  // namespace arkivate
