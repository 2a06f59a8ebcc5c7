/*
 * Answers whether a path on disk is a directory or some other existing entry, and makes one
 * directory, all through the platform layer; each UTF-8 overload converts with ToNativePath and
 * calls its native twin.
 */
#include "text/path_probes.h"

namespace zelfs {

bool IsDirectoryPath(const platform::NativePath& path) {
  return platform::QueryPath(path) == platform::PathKind::kDirectory;
}

bool IsFilePath(const platform::NativePath& path) {
  return platform::QueryPath(path) == platform::PathKind::kOther;
}

bool MakeDirectory(const platform::NativePath& path, Failure& why) {
  return platform::CreateOneDirectory(path, why);
}

bool IsDirectoryPath(const char* utf8) {
  return IsDirectoryPath(platform::ToNativePath(utf8));
}

bool IsFilePath(const char* utf8) {
  return IsFilePath(platform::ToNativePath(utf8));
}

bool MakeDirectory(const char* utf8, Failure& why) {
  return MakeDirectory(platform::ToNativePath(utf8), why);
}

} // namespace zelfs
