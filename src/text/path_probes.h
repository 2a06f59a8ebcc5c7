// Questions about paths on disk, and making one directory. Each comes in two forms: the
// host's UTF-8 text, and the operating system's native path.
#pragma once

#include "platform/platform.h"

namespace zelfs {

// True when path names an existing directory. False for anything else, including a path
// that does not exist or cannot be reached.
bool IsDirectoryPath(const char* utf8);
bool IsDirectoryPath(const platform::NativePath& path);

// True when path names an existing entry that is not a directory. Never true together with
// IsDirectoryPath; both are false for a missing path.
bool IsFilePath(const char* utf8);
bool IsFilePath(const platform::NativePath& path);

// Creates the single directory path. True only when it was created here: an existing
// directory or file of that name, or a missing parent, gives false and creates nothing,
// with the system's reason in why.
bool MakeDirectory(const char* utf8, Failure& why);
bool MakeDirectory(const platform::NativePath& path, Failure& why);

} // namespace zelfs
