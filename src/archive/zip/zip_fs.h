// A read-only file system over one zip archive, with an index of its entries and a cache of
// their decoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_fs.h"
#include "archive/zip/archive_io.h"
#include "archive/zip/central_directory.h"
#include "archive/zip/entry_bytes.h"
#include "platform/platform.h"

namespace zelfs {

// Where an archive's central directory is read from, and how many bytes precede the
// archive proper.
struct DirectoryPlace {
  std::uint64_t first = 0;  // the first record's offset in the file
  std::uint64_t prefix = 0; // added to every offset the records give
  std::uint64_t count = 0;  // the records the end record claims
  // Found as other readers find a zip64 archive behind a prefix, where minizip finds none.
  bool behind_prefix = false;
  // The last part of a split archive, whose other parts are read with it (minizip reads one
  // disk only).
  bool split = false;
};

// The place minizip found for the archive it opened (archive, reading through io); or,
// when minizip could not read a first record there, that of a zip64 archive behind a
// prefix, if the file ends like one.
DirectoryPlace PlaceDirectory(unzFile archive, ArchiveIo& io);

// The place of a zip64 archive behind a prefix whose offsets leave it out, as Python and
// Info-ZIP find it: the zip64 end record's position less the directory's recorded offset
// and size. Nothing when the file does not end like one, or there is no prefix.
std::optional<DirectoryPlace> Zip64BehindPrefix(ArchiveIo& io);

class ZipFS final : public ArchiveFS {
public:
  // Takes ownership of the I/O an archive was opened through and minizip's handle on it
  // (null where minizip refused an archive that other readers read), and reads the
  // archive's central directory from place once into an index of its names (which may
  // throw std::bad_alloc). parts: the parts of a split archive, which io reads (and owns).
  ZipFS(std::string path, std::unique_ptr<ArchiveIo> io, UnzipHandle archive,
        const DirectoryPlace& place, const VolumesReader* parts = nullptr);
  ZipFS(const ZipFS&) = delete;
  ZipFS& operator=(const ZipFS&) = delete;

  // The archive's entries, in directory order, and how names find them.
  const CentralDirectory& directory() const { return directory_; }
  // Where they were read from.
  const DirectoryPlace& place() const { return place_; }
  // One of them read afresh from the archive: the cache is neither read nor filled.
  SharedBytes ReadEntry(const DirectoryEntry& entry) { return reader_.Read(entry); }

private:
  // Names compare as minizip's default comparison does (exactly, or ignoring ASCII case on
  // Windows), and find an entry by the other spellings other readers list it under.
  std::size_t Find(std::string_view name) const override;
  bool IsStoredName(std::size_t place, std::string_view name) const override;
  // An entry's size and time as its directory record gives them.
  EntryInfo InfoOf(std::size_t place) const override;
  bool List(std::string_view folder, ListedFolder::Names& names) const override;
  bool IsFolder(std::string_view name) const override { return directory_.IsFolder(name); }
  bool DirectoryDamaged() const override { return directory_.damaged(); }
  // Read, decoded and judged by the entry rule (see EntryReader::Read). In a split archive,
  // an entry whose bytes lie in a part that is not there is kNoEntry.
  SharedBytes Decode(std::size_t place, Failure& why) override;
  // In a split archive: whether entry's local header (its fixed part, name and extra_size
  // bytes of extra fields) and data reach into a part that is not there.
  bool InMissingPart(const DirectoryEntry& entry, std::uint64_t extra_size) const;

  std::string path_; // as the host gave it
  // Declared before the handle that reads through it, so that it is destroyed after it.
  std::unique_ptr<ArchiveIo> io_;
  UnzipHandle archive_;
  DirectoryPlace place_;
  const VolumesReader* parts_; // a split archive's parts, or null
  // Read once, when the archive is opened; minizip's handle is not used after that.
  CentralDirectory directory_;
  EntryReader reader_;
  // The names as a tree, for listings (made by the first one): a directory entry "a/" is
  // the folder a; an entry's place in it is its place in the directory.
  mutable std::once_flag listed_;
  mutable NameIndex listing_;
};

// A ZipFS over the archive that file holds, or null when it is not a zip archive
// (kNotFileSystem), its directory does not fit in memory (kNoMemory) or lies in a part of
// a split archive that is not there (kNoEntry); path names the file (the last part of a
// split archive names the others). A file that is not a zip archive (or the last part of
// a split archive whose directory lies in a missing part) is handed back through not_zip,
// when it is given, for other formats to be asked.
std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                   std::unique_ptr<platform::PositionalReader> file, Failure& why,
                                   std::unique_ptr<platform::PositionalReader>* not_zip = nullptr);
inline std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                          std::unique_ptr<platform::PositionalReader> file) {
  Failure ignored;
  return OpenArchive(std::move(path), std::move(file), ignored);
}

} // namespace zelfs
