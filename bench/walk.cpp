/*
 * Benchmark drivers that open an archive or folder through the library, PhysicsFS, libarchive or a
 * raw zip central-directory pass, then walk or read it and report what they saw. The walks keep a
 * stack of folder names. Each reader fills a caller-supplied buffer and returns a byte count. When
 * ZELFS_BENCH_CRC is set, FileCrc objects add each whole file's CRC-32 into a file-wide sum that
 * CrcSum returns. StreamZelfs and StreamPhysfs also bracket a single entry's open and close with
 * /proc/self/status readings to measure resident memory growth.
 */
#include "walk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

#include <zlib.h>

#ifdef ZELFS_BENCH_PEERS
#include <archive.h>
#include <archive_entry.h>
#include <physfs.h>
#endif

#include "zelFSBase.h"

namespace zelfs_bench {
namespace {

// An empty folder means the root, so Join("", "a") gives "a" rather than "/a", and Join("a", "b")
// gives "a/b".
std::string Join(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + '/' + name;
}

// The environment is read once, during static initialisation, so setting ZELFS_BENCH_CRC later in
// the run has no effect.
const bool kSumCrcs = std::getenv("ZELFS_BENCH_CRC") != nullptr;
std::uint64_t crc_sum = 0;

// A file's CRC-32, piece by piece, added to the sum when it ends (ZELFS_BENCH_CRC only).
struct FileCrc {
  // crc32 with a null buffer returns zlib's initial CRC value, so the first Add continues from the
  // right start.
  uLong crc = crc32(0, nullptr, 0);
  void Add(const char* bytes, std::size_t size) {
    if (kSumCrcs) {
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), size);
    }
  }
  // Adding in the destructor makes each reader's total cover exactly the files it finished.
  // Addition is order-free, so libarchive's archive order and a name list's order give the same
  // sum.
  ~FileCrc() { crc_sum += kSumCrcs ? crc : 0; }
};

// Reads until zelFSReadFile returns 0, each piece at most buffer.size() bytes. The buffer is never
// resized here, so an empty buffer would read nothing.
std::size_t ReadWhole(zelFSFile* file, std::vector<char>& buffer) {
  std::size_t bytes = 0;
  FileCrc crc;
  for (std::uint32_t got;
       (got = zelFSReadFile(file, buffer.data(), static_cast<std::uint32_t>(buffer.size()))) > 0;) {
    crc.Add(buffer.data(), got);
    bytes += got;
  }
  return bytes;
}

std::uint32_t Le32(const unsigned char* p) {
  // p[3] is cast before its shift because a byte of 0x80 or more shifted 24 places in a plain int
  // would pass the int's range. Bytes 01 02 00 00 give 0x0201, which is 513.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

void ReadAt(int fd, void* into, std::size_t size, std::uint64_t at) {
  // A pread that returns fewer bytes than asked, or -1, is treated as a failure rather than
  // retried.
  if (pread(fd, into, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size)) {
    throw std::runtime_error("short read");
  }
}

// The process's resident memory now, in KiB.
long ResidentKib() {
  // Stays 0 when /proc/self/status cannot be opened or has no VmRSS line, so the memory figures
  // read 0 off Linux.
  long kib = 0;
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "VmRSS:", 6) == 0) {
        // atol skips the spaces after the colon and stops at " kB", leaving the number of KiB.
        kib = std::atol(line + 6);
      }
    }
    std::fclose(status);
  }
  return kib;
}

} // namespace

std::size_t StreamZelfs(const std::string& archive, const std::string& name, long& resident_after) {
  zelFSFileSystem* fs = zelFSOpen(archive.c_str());
  if (fs == nullptr) {
    throw std::runtime_error("cannot open " + archive);
  }
  std::vector<char> buffer(65536);
  // The baseline is taken after the archive open and the 64 KiB buffer, so only the entry's open,
  // reads and close count toward resident_after.
  const long before = ResidentKib();
  zelFSFile* file = zelFSCreateFile(fs, name.c_str(), 0);
  if (file == nullptr) {
    throw std::runtime_error("cannot open " + name);
  }
  const std::size_t bytes = ReadWhole(file, buffer);
  zelFSCloseFile(file);
  // Measured before zelFSClose, so memory the file system itself keeps is not released yet when
  // this is read.
  resident_after = ResidentKib() - before;
  zelFSClose(fs);
  return bytes;
}

std::size_t StreamPhysfs(const std::string& archive, const std::string& name,
                         long& resident_after) {
  std::size_t bytes = 0;
#ifdef ZELFS_BENCH_PEERS
  // The 1 appends the archive to the search path; it is unmounted again after the close, leaving
  // the search path as it was.
  if (PHYSFS_mount(archive.c_str(), nullptr, 1) == 0) {
    throw std::runtime_error("PhysicsFS cannot mount " + archive);
  }
  std::vector<char> buffer(65536);
  const long before = ResidentKib();
  PHYSFS_File* file = PHYSFS_openRead(name.c_str());
  if (file == nullptr) {
    throw std::runtime_error("PhysicsFS cannot open " + name);
  }
  for (PHYSFS_sint64 got; (got = PHYSFS_readBytes(file, buffer.data(), buffer.size())) > 0;) {
    bytes += static_cast<std::size_t>(got);
  }
  PHYSFS_close(file);
  resident_after = ResidentKib() - before;
  PHYSFS_unmount(archive.c_str());
#else
  (void)archive;
  (void)name;
  resident_after = 0;
#endif
  return bytes;
}

// crc_sum is visible only in this file and is only ever added to, so this is the total since the
// process started.
std::uint64_t CrcSum() {
  return crc_sum;
}

std::size_t ReadLibarchive(const std::string& archive, const std::vector<std::string>& names,
                           std::vector<char>& buffer) {
  std::size_t bytes = 0;
#ifdef ZELFS_BENCH_PEERS
  // Turning names into a set makes each header's lookup constant time, and a name given twice is
  // read once.
  const std::unordered_set<std::string> wanted(names.begin(), names.end());
  struct archive* reader = archive_read_new();
  archive_read_support_format_all(reader);
  archive_read_support_filter_all(reader);
  if (archive_read_open_filename(reader, archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw std::runtime_error("libarchive cannot open " + archive);
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    if (wanted.count(archive_entry_pathname(entry)) == 0) {
      // Entries not asked for are skipped without being decompressed, but the single forward pass
      // still reaches every entry in archive order.
      archive_read_data_skip(reader);
      continue;
    }
    FileCrc crc;
    for (la_ssize_t got; (got = archive_read_data(reader, buffer.data(), buffer.size())) > 0;) {
      crc.Add(buffer.data(), static_cast<std::size_t>(got));
      bytes += static_cast<std::size_t>(got);
    }
  }
  archive_read_free(reader);
#else
  (void)archive;
  (void)names;
  (void)buffer;
#endif
  return bytes;
}

WalkCount WalkZelfs(const std::string& path, bool walk, bool stat_each) {
  WalkCount count;
  zelFSFileSystem* fs = zelFSOpen(path.c_str());
  if (fs == nullptr) {
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<std::string> folders;
  if (walk) {
    // The empty string stands for the root. With walk false the stack stays empty, so only
    // zelFSOpen and zelFSClose run.
    folders.emplace_back();
  }
  while (!folders.empty()) {
    // Folders are taken from the back, so the last folder listed is walked first, depth-first.
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    zelFSFolder* listing = zelFSOpenFolder(fs, folder.c_str());
    zelFSInfo info{};
    for (const char* name; (name = zelFSReadFolder(listing, &info)) != nullptr;) {
      const std::string whole = Join(folder, name);
      // With stat_each, info is overwritten by zelFSStat, so the type and size below come from the
      // stat rather than the listing. A return of 0 is taken to mean not found.
      if (stat_each && zelFSStat(fs, whole.c_str(), &info) == 0) {
        throw std::runtime_error("listed but not found: " + whole);
      }
      ++count.names;
      if (info.type == ZELFS_TYPE_FOLDER) {
        folders.push_back(whole);
      } else {
        ++count.files;
        count.bytes += info.size;
      }
    }
    zelFSCloseFolder(listing);
  }
  zelFSClose(fs);
  return count;
}

WalkCount WalkPhysfs(const std::string& path) {
  WalkCount count;
#ifdef ZELFS_BENCH_PEERS
  if (PHYSFS_mount(path.c_str(), nullptr, 1) == 0) {
    throw std::runtime_error("PhysicsFS cannot mount " + path);
  }
  std::vector<std::string> folders{""};
  std::vector<std::string> names;
  // A lambda with no captures converts to the plain function pointer PHYSFS_enumerate takes. Names
  // are gathered first and stat'ed after the enumeration returns.
  const auto gather = [](void* into, const char*, const char* name) {
    static_cast<std::vector<std::string>*>(into)->emplace_back(name);
    return PHYSFS_ENUM_OK;
  };
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    names.clear();
    PHYSFS_enumerate(folder.c_str(), gather, &names);
    for (const std::string& name : names) {
      const std::string whole = Join(folder, name.c_str());
      PHYSFS_Stat info{};
      // Counted before the stat, so names can exceed files plus folders when a stat fails.
      ++count.names;
      if (PHYSFS_stat(whole.c_str(), &info) == 0) {
        continue; // PhysicsFS lists names it cannot stat: a lump named with a backslash
      }
      if (info.filetype == PHYSFS_FILETYPE_DIRECTORY) {
        folders.push_back(whole);
      } else {
        ++count.files;
        count.bytes += static_cast<std::size_t>(info.filesize);
      }
    }
  }
  PHYSFS_unmount(path.c_str());
#else
  (void)path;
#endif
  return count;
}

WalkCount PassOverNames(const std::string& path) {
  WalkCount count;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path);
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  // The end record, with no comment; then the zip64 one where the counts need it.
  unsigned char record[56];
  // The fixed 22-byte end-of-central-directory record is read from the very end, which finds it
  // only when the archive has no trailing comment.
  ReadAt(fd, record, 22, static_cast<std::uint64_t>(end) - 22);
  std::uint64_t entries = record[10] | record[11] << 8;
  std::uint64_t size = Le32(record + 12);
  std::uint64_t offset = Le32(record + 16);
  // All-ones entry count or directory offset means the real values are in the zip64 end record.
  // Its locator is the 20 bytes just before the 22-byte record, at end - 42.
  if (entries == 0xFFFF || offset == 0xFFFFFFFF) {
    unsigned char locator[20];
    ReadAt(fd, locator, 20, static_cast<std::uint64_t>(end) - 42);
    ReadAt(fd, record, 56, Le64(locator + 8));
    entries = Le64(record + 32);
    size = Le64(record + 40);
    offset = Le64(record + 48);
  }
  std::vector<unsigned char> directory(size);
  ReadAt(fd, directory.data(), size, offset);
  ::close(fd);
  const unsigned char* at = directory.data();
  const unsigned char* const stop = at + size;
  std::size_t depth = 0;
  // Stops after the declared entry count, or earlier when fewer than a 46-byte fixed header
  // remains, so a short directory is never read past.
  for (std::uint64_t i = 0; i < entries && at + 46 <= stop; ++i) {
    const std::size_t name = at[28] | at[29] << 8;
    const std::size_t extra = at[30] | at[31] << 8;
    const std::size_t comment = at[32] | at[33] << 8;
    const unsigned char* const first = at + 46;
    for (const unsigned char* c = first; c < first + name; ++c) {
      // Every '/' in every name is summed, so "a/b/" adds 2. The total is stored in
      // count.separators.
      depth += *c == '/';
    }
    ++count.names;
    // Names ending in '/' are folders and empty names are neither, so neither adds to files or
    // bytes. The size added is the 32-bit uncompressed size at offset 24.
    if (name > 0 && first[name - 1] != '/') {
      ++count.files;
      count.bytes += Le32(at + 24);
    }
    // The next header starts after this one's name, extra field and comment.
    at = first + name + extra + comment;
  }
  count.separators = depth;
  return count;
}

std::size_t ReadLayeredZelfs(const std::vector<std::string>& paths,
                             const std::vector<std::string>& names, std::vector<char>& buffer) {
  // The pointers point into paths' strings, so paths must outlive each for the open.
  std::vector<const char*> each;
  for (const std::string& path : paths) {
    each.push_back(path.c_str());
  }
  // A single path goes through the plain zelFSOpen, so a one-layer run measures the ordinary open
  // rather than the layered one.
  zelFSFileSystem* fs = paths.size() == 1
                            ? zelFSOpen(each[0])
                            : zelFSOpenLayers(each.data(), static_cast<std::int32_t>(each.size()));
  if (fs == nullptr) {
    throw std::runtime_error("cannot open the layers");
  }
  std::size_t bytes = 0;
  for (const std::string& name : names) {
    zelFSFile* file = zelFSCreateFile(fs, name.c_str(), 0);
    if (file == nullptr) {
      throw std::runtime_error("cannot open " + name);
    }
    bytes += ReadWhole(file, buffer);
    zelFSCloseFile(file);
  }
  zelFSClose(fs);
  return bytes;
}

std::size_t ReadLayeredPhysfs(const std::vector<std::string>& paths,
                              const std::vector<std::string>& names, std::vector<char>& buffer) {
  std::size_t bytes = 0;
#ifdef ZELFS_BENCH_PEERS
  // Appending each in turn puts paths[0] first in the search path, matching the order given to
  // zelFSOpenLayers.
  for (const std::string& path : paths) { // the first mounted is searched first
    if (PHYSFS_mount(path.c_str(), nullptr, 1) == 0) {
      throw std::runtime_error("PhysicsFS cannot mount " + path);
    }
  }
  for (const std::string& name : names) {
    PHYSFS_File* file = PHYSFS_openRead(name.c_str());
    if (file == nullptr) {
      throw std::runtime_error("PhysicsFS cannot open " + name);
    }
    FileCrc crc;
    for (PHYSFS_sint64 got; (got = PHYSFS_readBytes(file, buffer.data(), buffer.size())) > 0;) {
      crc.Add(buffer.data(), static_cast<std::size_t>(got));
      bytes += static_cast<std::size_t>(got);
    }
    PHYSFS_close(file);
  }
  for (const std::string& path : paths) {
    PHYSFS_unmount(path.c_str());
  }
#else
  (void)paths;
  (void)names;
  (void)buffer;
#endif
  return bytes;
}

} // namespace zelfs_bench
