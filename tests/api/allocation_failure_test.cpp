// Every allocation made while a host opens an archive and reads an entry from it is failed
// in turn. Whatever the answer (a null, or std::bad_alloc leaving the call), nothing may be
// left behind: no memory allocated during the calls, and no file descriptor.
//
// malloc, calloc, realloc, posix_memalign and free are replaced for the whole program
// (operator new, zlib, minizip, libdeflate and the library's large buffers all allocate
// through them), forwarding to glibc's own.
#include "zelFSBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/archives.h"
#include "support/temp_dir.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// While armed: allocations are counted, the one numbered fail_at fails, and every block
// handed out is remembered until it is freed. Fixed storage: the hooks must not allocate.
struct Hooks {
  std::atomic<bool> armed{false};
  long seen = 0;
  long fail_at = -1;
  static constexpr int kSlots = 1 << 14;
  void* live[kSlots] = {};
  int overflow = 0;
};
Hooks hooks;

bool ShouldFail() {
  return hooks.armed && hooks.seen++ == hooks.fail_at;
}

void Remember(void* pointer) {
  if (pointer == nullptr || !hooks.armed) {
    return;
  }
  for (void*& slot : hooks.live) {
    if (slot == nullptr) {
      slot = pointer;
      return;
    }
  }
  ++hooks.overflow;
}

void Forget(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  for (void*& slot : hooks.live) {
    if (slot == pointer) {
      slot = nullptr;
      return;
    }
  }
}

int LiveBlocks() {
  int count = hooks.overflow;
  for (void* slot : hooks.live) {
    count += slot != nullptr;
  }
  return count;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = ::opendir("/proc/self/fd")) {
    while (::readdir(folder) != nullptr) {
      ++count;
    }
    ::closedir(folder);
  }
  return count;
}

} // namespace

extern "C" {
void* malloc(std::size_t size) {
  if (ShouldFail()) {
    return nullptr;
  }
  void* pointer = __libc_malloc(size);
  Remember(pointer);
  return pointer;
}

void* calloc(std::size_t count, std::size_t size) {
  if (ShouldFail()) {
    return nullptr;
  }
  void* pointer = __libc_calloc(count, size);
  Remember(pointer);
  return pointer;
}

void* realloc(void* pointer, std::size_t size) {
  if (ShouldFail()) {
    return nullptr;
  }
  void* moved = __libc_realloc(pointer, size);
  if (moved != nullptr) {
    Forget(pointer);
    Remember(moved);
  }
  return moved;
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  if (ShouldFail()) {
    return ENOMEM;
  }
  *pointer = __libc_memalign(alignment, size);
  Remember(*pointer);
  return *pointer != nullptr ? 0 : ENOMEM;
}

void free(void* pointer) {
  Forget(pointer);
  __libc_free(pointer);
}
}

namespace {

using zelfs::testing::CraftedEntry;
using zelfs::testing::CraftZip;
using zelfs::testing::Deflated;
using zelfs::testing::Stored;
using zelfs::testing::TempDirTest;
using zelfs::testing::WriteDisk;

using AllocationFailureTest = TempDirTest;

// A WAD of two lumps (one under a map's marker), as Doom writes it.
std::string Wad() {
  std::string lumps = "lump one" + std::string(3000, 'w');
  std::string wad = "PWAD";
  const auto put32 = [&wad](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      wad.push_back(static_cast<char>(value >> (8 * i)));
    }
  };
  put32(3);
  put32(12 + static_cast<std::uint32_t>(lumps.size()));
  wad += lumps;
  const struct {
    std::uint32_t offset, size;
    const char* name;
  } records[] = {{12, 8, "stored"}, {12, 0, "MAP01"}, {20, 3000, "THINGS"}};
  for (const auto& record : records) {
    put32(record.offset);
    put32(record.size);
    std::string name(record.name);
    name.resize(8, '\0');
    wad += name;
  }
  return wad;
}

// Every allocation of a host's day in turn: the archive opened, two entries opened and
// read. No exception may leave a call (it would end a C host); a call that fails says
// ENOMEM, and leaves nothing behind.
TEST_F(AllocationFailureTest, NothingLeaksWhereverAnOpenFails) {
  // The unwinder keeps for good what it allocates the first time it walks the stack (as
  // an exception leaving an allocation does): that once, before the hooks count.
  void* frames[4];
  ::backtrace(frames, 4);
  const std::string text(5000, 'z');
  WriteDisk(dir_.path() / "a.zip", CraftZip({Stored("stored", text), Deflated("deflated", text)}));
  WriteDisk(dir_.path() / "a.wad", Wad());
  for (const auto& [archive, second] :
       {std::pair<std::string, const char*>{"a.zip", "deflated"}, {"a.wad", "MAP01/THINGS"}}) {
    const std::string path = dir_.u8(archive);
    long points = 0;
    for (long fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(::testing::Message() << archive << ": allocation " << fail_at << " fails");
      const int descriptors = OpenDescriptors();
      std::string outcome = "read";
      outcome.reserve(200); // not the hooks' to count
      hooks.seen = 0;
      hooks.fail_at = fail_at;
      hooks.armed = true;
      // Each call on its own, so that what a failed call leaves to the host is closed.
      auto attempt = [&outcome](auto call, const char* what = "a call") {
        try {
          const auto result = call();
          if (!result && outcome == "read") {
            const int reason = errno;
            outcome.assign(what).append(": null, errno ").append(std::to_string(reason));
          }
          return result;
        } catch (...) {
          outcome.assign("an exception left the call");
          return decltype(call())();
        }
      };
      zelFSFileSystem* fs = attempt([&] { return zelFSOpen(path.c_str()); }, "zelFSOpen");
      for (const char* name : {"stored", second}) {
        zelFSFile* file = attempt([&] { return zelFSCreateFile(fs, name, ZELFS_MODE_READ); });
        char byte = 0;
        attempt([&] { return file == nullptr || zelFSReadFile(file, &byte, 1) == 1; });
        zelFSCloseFile(file);
      }
      zelFSClose(fs);
      hooks.armed = false;
      const long seen = hooks.seen;
      EXPECT_EQ(LiveBlocks(), 0) << outcome;
      EXPECT_EQ(OpenDescriptors(), descriptors) << outcome;
      if (fail_at >= seen) {
        EXPECT_EQ(outcome, "read"); // nothing failed: everything works
        points = seen;
        break;
      }
      // minizip answers an allocation of its own that fails as no archive at all.
      const std::string not_zip = "zelFSOpen: null, errno " + std::to_string(ENOTDIR);
      EXPECT_THAT(outcome, ::testing::AnyOf(
                               "read", ::testing::EndsWith("null, errno " + std::to_string(ENOMEM)),
                               archive == "a.zip" ? not_zip : "read"));
    }
    // The calls allocate: if none was seen, the hooks are not in the way of the library.
    EXPECT_GT(points, 5);
  }
}

// Kept entries live in arena blocks (small ones, several blocks of them) and in buffers of
// their own (large ones); files opened from them outlive their file system. Once every file
// and the file system are closed, in any order, every block and buffer is given back.
TEST_F(AllocationFailureTest, EveryKeptEntryIsGivenBack) {
  std::vector<CraftedEntry> entries;
  for (int i = 0; i < 700; ++i) {
    entries.push_back(Deflated("small/" + std::to_string(i), std::string(16000, 'a' + i % 26)));
  }
  entries.push_back(Deflated("large", std::string(6u << 20, 'L')));
  WriteDisk(dir_.path() / "many.zip", CraftZip(entries));
  const std::string path = dir_.u8("many.zip");
  std::vector<zelFSFile*> kept;
  kept.reserve(entries.size()); // the test's own, before the hooks count
  hooks.seen = 0;
  hooks.fail_at = -1;
  hooks.armed = true;
  zelFSFileSystem* fs = zelFSOpen(path.c_str());
  for (const CraftedEntry& entry : entries) {
    zelFSFile* file = zelFSCreateFile(fs, entry.name.c_str(), ZELFS_MODE_READ);
    char byte = 0;
    EXPECT_EQ(zelFSReadFile(file, &byte, 1), 1) << entry.name;
    if (kept.size() < 50 || entry.name == "large") {
      kept.push_back(file); // closed after the file system
    } else {
      zelFSCloseFile(file);
    }
  }
  zelFSClose(fs);
  for (zelFSFile* file : kept) {
    zelFSCloseFile(file);
  }
  hooks.armed = false;
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_GT(hooks.seen, 700);
}

} // namespace
