/*
 * Shared by every stored format. OpenStoredArchive tries each format's reader in turn and keeps
 * the first that recognises the header. StoredFS calls that format's list function once, on the
 * first lookup, to turn the raw records into entries and names. Entries are never decoded:
 * OpenInPlace gives a ZipFile the shared archive file and the entry's pieces.
 */
#include "archive/stored/stored_fs.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "archive/iso/iso9660.h"
#include "archive/little_endian.h"
#include "archive/stored/formats.h"
#include "archive/zip_file.h"

namespace zelfs {

std::string RecordName(const std::uint8_t* bytes, std::size_t size) {
  // A name that fills its whole field has no NUL and keeps all size bytes.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
  return std::string(reinterpret_cast<const char*>(bytes),
                     end != nullptr ? static_cast<std::size_t>(end - bytes) : size);
}

void ListConsecutive(StoredDirectory& directory, std::size_t header_size, std::size_t record_size,
                     std::size_t name_size) {
  const StoredDirectory::Records& records = directory.records;
  // The files begin after the header and the records. In a GRP with 3 records, the first file
  // starts at 16 + 48 = 64, and the next at 64 plus the first's size.
  std::uint64_t offset = header_size + records.size;
  for (std::size_t at = 0; at < records.size; at += record_size) {
    const std::uint8_t* record = records.data() + at;
    const std::uint32_t size = Get32(record + name_size);
    directory.Add(RecordName(record, name_size), offset, size);
    offset += size;
  }
}

Failure ReadRecords(platform::PositionalReader& file, std::uint64_t offset, std::uint64_t count,
                    std::size_t record_size, StoredDirectory::Records& records) {
  const std::uint64_t size = file.Size();
  // Dividing the room left, rather than multiplying count, keeps a huge count from overflowing.
  // Offset is checked first so that size - offset cannot wrap.
  if (offset > size || count > (size - offset) / record_size) {
    return Cause::kDamaged; // more records than the file could hold
  }
  records.size = static_cast<std::size_t>(count * record_size);
  // At least one byte, so zero records still give a non-null buffer and are not taken for a failed
  // allocation.
  records.bytes.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(records.size, 1)]);
  if (records.bytes == nullptr) {
    return Cause::kNoMemory;
  }
  if (records.size != 0 && file.ReadAt(records.bytes.get(), records.size, offset) != records.size) {
    return Cause::kDamaged;
  }
  return {};
}

std::unique_ptr<IFileSystem> OpenStoredArchive(std::unique_ptr<platform::PositionalReader> file,
                                               Failure& why) {
  struct Format {
    const char* name;
    Failure (*read)(platform::PositionalReader&, StoredDirectory&);
  };
  // Those with a signature first (ISO 9660's, far into the file, before the game
  // archives'); SLB, which has none, last.
  static constexpr Format kFormats[] = {
      {"ISO 9660", ReadIsoDirectory}, {"PAK", ReadPakDirectory}, {"WAD", ReadWadDirectory},
      {"GRP", ReadGrpDirectory},      {"HOG", ReadHogDirectory}, {"MVL", ReadMvlDirectory},
      {"SLB", ReadSlbDirectory},
  };
  // Only kNotFileSystem passes the file on to the next format. Any other failure ends the search,
  // so a recognised but damaged archive is never retried as another format.
  for (const Format& format : kFormats) {
    auto directory = std::make_unique<StoredDirectory>();
    directory->format = format.name;
    try {
      why = format.read(*file, *directory);
    } catch (const std::bad_alloc&) {
      why = Cause::kNoMemory;
    }
    if (why.cause == Cause::kNotFileSystem) {
      continue;
    }
    if (why) {
      return nullptr;
    }
    return std::make_unique<StoredFS>(std::move(file), std::move(directory));
  }
  why = Cause::kNotFileSystem;
  return nullptr;
}

StoredFS::StoredFS(std::unique_ptr<platform::PositionalReader> file,
                   std::unique_ptr<StoredDirectory> directory)
    : file_(std::move(file)), directory_(std::move(directory)) {}

const StoredDirectory& StoredFS::Listed() const {
  // If list throws, call_once leaves the flag unset and the exception reaches the caller. The
  // records are dropped only after a listing succeeds, so the next call lists again from them.
  std::call_once(listed_, [this] {
    if (directory_->list != nullptr) {
      try {
        directory_->list(*directory_);
      } catch (...) {
        // Listed again from its records by the next lookup, from nothing.
        directory_->entries.clear();
        directory_->pieces.clear();
        directory_->index.Clear();
        throw;
      }
      directory_->records = {};
    }
  });
  return *directory_;
}

bool StoredFS::Holds(std::uint64_t offset, std::uint64_t size) const {
  const std::uint64_t file_size = file_->Size();
  // offset is checked first, so the subtraction cannot wrap and offset + size is never computed.
  return offset <= file_size && size <= file_size - offset;
}

std::unique_ptr<IFile> StoredFS::OpenInPlace(std::size_t place, Failure& why) {
  const StoredDirectory& directory = Listed();
  const StoredDirectory::Entry& entry = directory.entries[place];
  if (entry.unsupported) {
    why = Cause::kUnsupported;
    return nullptr;
  }
  const StoredDirectory::Piece one{entry.offset, entry.size};
  const StoredDirectory::Piece* pieces =
      entry.piece_count != 0 ? directory.pieces.data() + entry.first_piece : &one;
  const std::size_t count = entry.piece_count != 0 ? entry.piece_count : 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (!Holds(pieces[i].offset, pieces[i].size)) {
      why = Cause::kDamaged; // bytes the file does not hold
      return nullptr;
    }
  }
  // Starts and the total size are passed to ZipFile as 32-bit values.
  if (entry.size > std::numeric_limits<std::uint32_t>::max()) {
    why = Cause::kTooLarge;
    return nullptr;
  }
  // Read from the file as it is read, a piece at a time: never held in memory.
  std::vector<ZipFile::Piece> in_place;
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Empty pieces are skipped, but a lone piece is kept even when empty. Pieces of 10, 0 and 5
    // bytes give starts 0 and 10.
    if (pieces[i].size != 0 || (i == 0 && count == 1)) {
      in_place.push_back({pieces[i].offset, start});
      start += static_cast<std::uint32_t>(pieces[i].size);
    }
  }
  // When every piece is empty, one empty piece at 0 still gives the file something to read from.
  if (in_place.empty()) {
    in_place.push_back({0, 0});
  }
  auto file = std::make_unique<ZipFile>();
  file->ShareInPlace(file_, std::move(in_place), static_cast<std::uint32_t>(entry.size));
  return file;
}

EntryInfo StoredFS::InfoOf(std::size_t place) const {
  const StoredDirectory::Entry& entry = Listed().entries[place];
  EntryInfo info;
  info.size = entry.size;
  info.modified = entry.modified;
  return info;
}

// Every entry is read in place (above): nothing is ever decoded.
SharedBytes StoredFS::Decode(std::size_t /*place*/, Failure& why) {
  // There are no decoded bytes to give, so this fails with kDamaged.
  why = Cause::kDamaged;
  return nullptr;
}

} // namespace zelfs
