// zelfs's thin C++ layer over the public C API: owning handles, whole-file helpers and the
// tool's failures, each carrying its exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zelFSBase.h"

namespace zelfs_tool {

// The tool's exit statuses (also listed in zelfs --help).
enum ExitStatus : int {
  kOk = 0,
  kFailed = 1,       // a read error, or files that should match do not
  kUsage = 2,        // bad arguments
  kNoFileSystem = 3, // a path that is missing, or neither a directory nor a zip archive
  kNoName = 4,       // a name the file system does not hold (or a folder's)
  kWriteFailed = 5,  // a destination, or standard output, that cannot be made or written
  kUnreadable = 6,   // a name that is there but cannot be read whole (damaged, unsupported...)
};

// Why the library's last call failed, as the library tells it (errno; the thread's last
// error on Windows).
struct Reason {
  enum Kind {
    kMissing,       // no such file, entry or folder
    kFolder,        // a folder where a file was asked for
    kNotFileSystem, // neither a folder nor a zip archive
    kUnsupported,   // a compression method the library does not read, or encryption
    kDamaged,       // an entry whose sizes, stream or CRC-32 are wrong
    kNoMemory,      // not enough memory for a whole entry
    kTooLarge,      // an entry of 4 GiB or more
    kExists,        // zelCreateDirectory: it exists already
    kOther,         // anything else the system said
  };
  Kind kind = kOther;
  std::string system; // the system's own words for it ("Permission denied")
};

// The reason for the library call that just failed: call it first thing after the call.
Reason LastReason();

// A failure: one line for stderr, and the exit status it ends the tool with.
class Failure : public std::runtime_error {
public:
  Failure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

private:
  ExitStatus status_;
};

struct CloseFileSystem {
  void operator()(zelFSFileSystem* fs) const { zelFSClose(fs); }
};
struct CloseFile {
  void operator()(zelFSFile* file) const { zelFSCloseFile(file); }
};
using FileSystem = std::unique_ptr<zelFSFileSystem, CloseFileSystem>;
using File = std::unique_ptr<zelFSFile, CloseFile>;

// Prints a failure's line on stderr (after what stdout holds so far).
void Report(const std::string& message);

// The failure to write standard output, with the C runtime's reason (errno, read at once);
// after it, StandardOutputReported() is true, so that it is reported once.
Failure StandardOutputFailure();
bool StandardOutputReported();

// Opens a file system (with the file systems over laid over it, the first on top), or
// fails with kNoFileSystem, saying why.
FileSystem OpenFileSystem(const std::string& path, const std::vector<std::string>& over = {});
// Opens name for reading, or fails with kNoName (not there) or kUnreadable, saying why. In
// a folder, name must be an existing regular file before the library is asked: a failed
// open there would make the missing parent folders of name.
File OpenForReading(zelFSFileSystem* fs, const std::string& fs_path, const std::string& name,
                    bool layered = false);

// Whether path is a directory: zelFSOpen takes a directory first, so any other path that
// opens is a zip archive.
bool IsDirectory(const std::string& path);

// When path is the last part of a split zip archive (NAME.zip after NAME.z01, NAME.z02...),
// its parts that are not there, quoted and joined by ", "; when it is the first of numbered
// volumes (NAME.001...), the volume missing between others; else empty.
std::string MissingParts(const std::string& path);

// The tool's own executable, or an empty path where the system does not say.
std::filesystem::path OwnPath();

// The command line's arguments as UTF-8: on Windows from the wide command line (argv holds
// them in the ANSI code page, which loses what it cannot spell), elsewhere argv's own.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Reads a file to its end in chunks, handing each to sink; returns the byte count. A short
// read that is not the end of the file is a read error (kFailed, naming what and why).
std::uint64_t ReadAll(zelFSFile* file, const std::string& what,
                      const std::function<void(const char*, std::size_t)>& sink);

// The size of a file: seek to the end, ask the position, seek back. -1 when the position
// cannot be told (a disk file of 2 GiB or more).
std::int64_t SizeOf(zelFSFile* file);

// text quoted for messages: 'text', with control characters (and the backslash) written
// as C escapes, so that no name can move the cursor or ring the bell.
std::string Quote(const std::string& text);

// The path of name in the folder fs_path, joined as the library joins them.
std::filesystem::path InFolder(const std::string& fs_path, const std::string& name);

} // namespace zelfs_tool
