// Every allocation made while a host opens an archive and reads an entry from it is failed
// in turn. Whatever the answer (a null, or std::bad_alloc leaving the call), nothing may be
// left behind: no memory allocated during the calls, and no file descriptor.
//
// malloc, calloc, realloc and free are replaced for the whole program (operator new, zlib,
// minizip and libdeflate all allocate through them), forwarding to glibc's own.
#include "zelFSBase.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>

#include "support/archives.h"
#include "support/temp_dir.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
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

void free(void* pointer) {
  Forget(pointer);
  __libc_free(pointer);
}
}

namespace {

using zelfs::testing::CraftZip;
using zelfs::testing::Deflated;
using zelfs::testing::Stored;
using zelfs::testing::TempDirTest;
using zelfs::testing::WriteDisk;

using AllocationFailureTest = TempDirTest;

TEST_F(AllocationFailureTest, NothingLeaksWhereverAnOpenFails) {
  const std::string text(5000, 'z');
  WriteDisk(dir_.path() / "a.zip", CraftZip({Stored("stored", text), Deflated("deflated", text)}));
  const std::string path = dir_.u8("a.zip");
  long points = 0;
  for (long fail_at = 0;; ++fail_at) {
    SCOPED_TRACE(::testing::Message() << "allocation " << fail_at << " fails");
    const int descriptors = OpenDescriptors();
    hooks.seen = 0;
    hooks.fail_at = fail_at;
    hooks.armed = true;
    // Each call on its own, so that what a failed call leaves to the host is closed.
    std::string outcome = "read";
    auto attempt = [&outcome](auto call) {
      try {
        return call();
      } catch (const std::bad_alloc&) {
        outcome = "bad_alloc";
        return decltype(call())();
      }
    };
    zelFSFileSystem* fs = attempt([&] { return zelFSOpen(path.c_str()); });
    for (const char* name : {"stored", "deflated"}) {
      zelFSFile* file = attempt([&] { return zelFSCreateFile(fs, name, ZELFS_MODE_READ); });
      char byte = 0;
      if (file == nullptr || zelFSReadFile(file, &byte, 1) != 1) {
        outcome = outcome == "read" ? "null" : outcome;
      }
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
  }
  // The calls allocate: if none was seen, the hooks are not in the way of the library.
  EXPECT_GT(points, 5);
}

} // namespace
