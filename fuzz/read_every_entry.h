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

// The listing's promises, over the whole tree from the root (the first 256 names read): a
// folder's names come sorted, each once; a name listed is what stat says it is; a file
// listed opens with its listed size, or fails for a reason of its own (damage, encryption,
// memory, size; or, where parts may be missing, not there); a folder listed lists. The walk
// ends: each folder is listed once. (A host names each folder by its whole path, so a walk
// down a chain of folders costs the square of its depth: the walk stops after 256 KiB of
// paths, which a deep chain reaches in a few hundred folders.)
inline void WalkEveryFolder(IFileSystem& fs, bool parts_may_be_missing = false) {
  std::vector<std::string> folders{""};
  std::size_t opened = 0;
  std::size_t path_bytes = 0;
  for (std::size_t listed = 0; !folders.empty() && listed < 4096 && path_bytes < (256u << 10);
       ++listed) {
    const std::string folder = folders.back();
    folders.pop_back();
    path_bytes += folder.size();
    Failure why;
    const std::unique_ptr<IFolder> names = fs.OpenFolder(folder.c_str(), why);
    Check(names != nullptr, "a folder listed (or the root) lists", folder);
    EntryInfo info;
    std::string previous;
    bool first = true;
    for (const char* child; (child = names->Next(info)) != nullptr;) {
      const std::string name = child;
      Check(first || previous < name, "a folder's names come sorted, each once", name);
      first = false;
      previous = name;
      const std::string path = folder.empty() ? name : folder + "/" + name;
      EntryInfo stat;
      Check(fs.Stat(path.c_str(), stat, why) && stat.folder == info.folder,
            "a name listed is what stat says", path);
      if (info.folder) {
        folders.push_back(path);
      } else if (++opened <= 256) {
        const auto file = fs.OpenFile(path.c_str(), 0, why);
        Check(file != nullptr || why.cause == Cause::kDamaged || why.cause == Cause::kUnsupported ||
                  why.cause == Cause::kNoMemory || why.cause == Cause::kTooLarge ||
                  (parts_may_be_missing && why.cause == Cause::kNoEntry),
              "a file listed opens, or is damaged, encrypted or too large", path);
        if (file != nullptr) {
          Check(ReadAll(*file).size() == stat.size, "a file listed reads its listed size", path);
        }
      }
    }
  }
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
  WalkEveryFolder(*fs);
}

} // namespace zelfs::fuzzing
