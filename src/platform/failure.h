// Why a call failed, as the library knows it, until the boundary hands it to the host
// through the platform's own channel: errno on POSIX, the thread's last error on Windows.
#pragma once

#include <cstdint>

namespace zelfs {

enum class Cause : std::uint8_t {
  kNone,          // nothing failed, or nothing is known
  kSystem,        // the operating system or the C runtime said why: Failure::system
  kNoEntry,       // no such entry in the archive
  kFolder,        // a folder, where a file was asked for
  kThroughFile,   // a name that runs through a file, as if the file were a folder
  kNotFileSystem, // neither a folder nor a zip archive
  kOutsideRoot,   // a name that leaves the file system's root
  kBadName,       // a name the system reserves: a device (CON, NUL...), a stream, a drive
  kWrongMode,     // a transfer the open mode does not allow (any write to an archive's file)
  kReadOnly,      // a write where only archives are: layers with no folder to write into
  kUnsupported,   // a compression method this build does not decode, or an encrypted entry
  kDamaged,       // an entry whose sizes, stream or CRC-32 are wrong
  kNoMemory,      // not enough memory for what the archive holds
  kTooLarge,      // an entry of 4 GiB or more: its length does not fit 32 bits
  kOverflow,      // a position that does not fit the 32-bit result
  kInvalid,       // a null handle, a null argument, an origin or target out of range
};

struct Failure {
  Cause cause = Cause::kNone;
  // For kSystem: errno on POSIX; a system error code (GetLastError's) on Windows.
  unsigned long system = 0;

  Failure() = default;
  // Not explicit: a cause reads as the failure it names.
  Failure(Cause why) : cause(why) {} // NOLINT(google-explicit-constructor)
  static Failure System(unsigned long code) {
    Failure failure(Cause::kSystem);
    failure.system = code;
    return failure;
  }
  explicit operator bool() const { return cause != Cause::kNone; }
};

} // namespace zelfs
