// The rules a fuzz target holds an archive format to, whatever the format: nothing crashes,
// hangs or reads outside its memory (the sanitizers); an archive that does not open says
// why; a name it lists opens, or fails for a reason the library gives (a folder,
// encryption, damage, memory, size); opened twice, an entry reads the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "boundary/file_system.h"

namespace zelfs::fuzzing {

inline void Check(bool holds, const char* rule, const std::string& name) {
  if (!holds) {
    std::fprintf(stderr, "rule broken: %s (entry '%s')\n", rule, name.c_str());
    std::abort();
  }
}

inline std::string ReadAll(IFile& file) {
  std::string bytes;
  char buffer[65536];
  for (std::int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// fs (null when it did not open, for why) and the names it lists: the first 64 of them
// opened and read twice.
inline void ReadEveryEntry(IFileSystem* fs, const Failure& why,
                           const std::vector<std::string>* names) {
  if (fs == nullptr) {
    Check(why.cause == Cause::kNotFileSystem || why.cause == Cause::kDamaged ||
              why.cause == Cause::kUnsupported || why.cause == Cause::kNoMemory,
          "an archive that does not open says why", "");
    return;
  }
  std::size_t tried = 0;
  for (const std::string& name : *names) {
    if (++tried > 64) {
      break;
    }
    Failure first_why;
    const auto first = fs->OpenFile(name.c_str(), 0, first_why);
    if (first == nullptr) {
      Check(first_why.cause != Cause::kNone && first_why.cause != Cause::kSystem,
            "an entry that does not open says why", name);
      continue;
    }
    const std::string bytes = ReadAll(*first);
    const auto again = fs->OpenFile(name.c_str(), 0);
    Check(again != nullptr && ReadAll(*again) == bytes, "an entry reads the same twice", name);
  }
}

} // namespace zelfs::fuzzing
