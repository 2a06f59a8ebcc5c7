// What an archive's file system answers for a name, as one string a test can compare: the
// file's bytes, read through it as a host reads them, or "<null: CAUSE>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "boundary/file_system.h"

namespace zelfs::testing {

inline std::string Null(Cause cause) {
  return "<null: " + std::to_string(static_cast<int>(cause)) + ">";
}

inline std::string Answer(IFileSystem& archive, const std::string& name) {
  Failure why;
  const std::unique_ptr<IFile> file = archive.OpenFile(name.c_str(), 0, why);
  if (file == nullptr) {
    return Null(why.cause);
  }
  std::string bytes;
  char buffer[4096];
  for (std::int32_t got; (got = file->Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

} // namespace zelfs::testing
