// A read-only file system over one zip archive, with an index of its entries and a cache of
// their decoded bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "boundary/file_system.h"
#include "platform/platform.h"
#include "zipfs/archive_io.h"
#include "zipfs/central_directory.h"
#include "zipfs/entry_bytes.h"
#include "zipfs/entry_cache.h"
#include "zipfs/zip_file.h"

namespace zelfs {

// Where an archive's central directory is read from, and how many bytes precede the
// archive proper.
struct DirectoryPlace {
  std::uint64_t first = 0;  // the first record's offset in the file
  std::uint64_t prefix = 0; // added to every offset the records give
  std::uint64_t count = 0;  // the records the end record claims
  // Found as other readers find a zip64 archive behind a prefix, where minizip finds none.
  bool behind_prefix = false;
};

// The place minizip found for the archive it opened (archive, reading through io); or,
// when minizip could not read a first record there, that of a zip64 archive behind a
// prefix, if the file ends like one.
DirectoryPlace PlaceDirectory(unzFile archive, ArchiveIo& io);

// The place of a zip64 archive behind a prefix whose offsets leave it out, as Python and
// Info-ZIP find it: the zip64 end record's position less the directory's recorded offset
// and size. Nothing when the file does not end like one, or there is no prefix.
std::optional<DirectoryPlace> Zip64BehindPrefix(ArchiveIo& io);

class ZipFS final : public IFileSystem {
public:
  // Takes ownership of the I/O an archive was opened through and minizip's handle on it
  // (null where minizip refused an archive that other readers read), and reads the
  // archive's central directory from place once into an index of its names (which may
  // throw std::bad_alloc).
  ZipFS(std::string path, std::unique_ptr<ArchiveIo> io, UnzipHandle archive,
        const DirectoryPlace& place);
  ZipFS(const ZipFS&) = delete;
  ZipFS& operator=(const ZipFS&) = delete;

  // The entry called name, decoded whole the first time and served from the cache after
  // that; mode is ignored (archives are read-only). Null for a name the archive does not
  // hold and for an entry the entry rule refuses; neither failure touches the cache, so a
  // later open tries the archive again. Any number of threads may open files at once: no
  // lock is held while an entry is read or decoded, different entries decode in parallel,
  // and an entry asked for by several threads at once is decoded once, for all of them.
  // why: kNoEntry, or the entry rule's reason (see EntryReader::Read).
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode, Failure& why) override;
  using IFileSystem::OpenFile;

  // The archive's entries, in directory order, and how names find them.
  const CentralDirectory& directory() const { return directory_; }
  // Where they were read from.
  const DirectoryPlace& place() const { return place_; }
  // One of them read afresh from the archive: the cache is neither read nor filled.
  SharedBytes ReadEntry(const DirectoryEntry& entry) { return reader_.Read(entry); }

private:
  // The cached bytes of name (which a lookup found as entry), or null. Under cache_mutex_.
  // The entry that name finds once resolved (its "." and ".." taken, empty components
  // dropped), in resolved; or null, and why: above the root, a folder, the directory
  // damaged before the name could be found, or no such entry.
  const DirectoryEntry* FindResolved(std::string_view name, std::string& resolved,
                                     Failure& why) const;
  const SharedBytes* FindCached(std::string_view name, const DirectoryEntry& entry) const;
  // Keeps bytes under name (found as entry), unless name is cached already. Under
  // cache_mutex_.
  void StoreCached(std::string_view name, const DirectoryEntry& entry, const SharedBytes& bytes);
  // Ends the decoding numbered serial: caches what it gave (null when refused, for the
  // reason why) and hands it to every thread that waited for it.
  void Finish(std::uint64_t serial, const SharedBytes& bytes, Failure why, std::string_view name,
              const DirectoryEntry& entry);
  static std::unique_ptr<ZipFile> FileOf(const SharedBytes& bytes);

  std::string path_; // as the host gave it
  // Declared before the handle that reads through it, so that it is destroyed after it.
  std::unique_ptr<ArchiveIo> io_;
  UnzipHandle archive_;
  DirectoryPlace place_;
  // Read once, when the archive is opened; minizip's handle is not used after that.
  CentralDirectory directory_;
  EntryReader reader_;
  // The cache, never evicted, keyed by the exact bytes of the name asked for. Lookups in
  // the archive follow minizip's rule instead (case-insensitive on Windows), so there two
  // names differing only in case are cached separately with the same bytes. A name spelt
  // exactly as the entry it finds (every name, where names keep their case) is kept by
  // that entry, which stands for those bytes and costs no copy of the name; any other
  // spelling is kept by the name itself.
  alignas(64) EntryCache cached_entries_; // by the entry's place in the directory
  std::unordered_map<std::string, SharedBytes> cached_names_;
  // Guards the cache and the decodings under way: never held while an entry is read.
  alignas(64) mutable std::mutex cache_mutex_;
  // An entry being decoded now (done, it waits for its last waiter to take the answer).
  // Few at a time, as many as threads: a vector, whose room is reused.
  struct Decoding {
    std::uint64_t serial;
    std::size_t place;
    bool done = false;
    int waiting = 0;
    SharedBytes bytes;
    Failure why; // when bytes is null
  };
  std::vector<Decoding> decodings_;
  std::uint64_t decodings_started_ = 0;
  // Signalled when a decoding that threads wait for is done.
  std::condition_variable decoded_;
};

// A ZipFS over the archive that file holds, or null when it is not a zip archive
// (kNotFileSystem) or its directory does not fit in memory (kNoMemory); path is only kept,
// as the host gave it.
std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                   std::unique_ptr<platform::PositionalReader> file, Failure& why);
inline std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                          std::unique_ptr<platform::PositionalReader> file) {
  Failure ignored;
  return OpenArchive(std::move(path), std::move(file), ignored);
}

// A ZipFS over the archive at path when path names an existing regular file that opens as
// a zip archive; null otherwise, with the reason in why (the system's, when path cannot be
// opened).
std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path, Failure& why);
inline std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path) {
  Failure ignored;
  return OpenArchiveFS(path, ignored);
}

} // namespace zelfs
