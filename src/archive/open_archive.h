// Opening an archive of any format the library reads: each format recognises its own files,
// asked in a fixed order.
#pragma once

#include <memory>

#include "boundary/file_system.h"

namespace zelfs {

// A file system over the archive at path when path names an existing regular file that
// one of the formats takes, by its content (never its name): zip first, as minizip decides
// what a zip archive is, then 7z (its signature at the start). Null otherwise, with the
// reason in why: kNotFileSystem for a file no format takes, the system's when path cannot
// be opened, or the format's own (a damaged 7z's headers, say).
std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path, Failure& why);
inline std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path) {
  Failure ignored;
  return OpenArchiveFS(path, ignored);
}

} // namespace zelfs
