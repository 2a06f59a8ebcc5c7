#include "archive/zip/zip_fs.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "archive/little_endian.h"
#include "archive/zip/end_records.h"
#include "archive/zip/split_zip.h"
#include "platform/platform.h"

namespace zelfs {

// A zip64 archive behind a prefix (a self-extractor's stub), as Python and Info-ZIP find
// it: an end record, the zip64 locator right before it and the zip64 end record right
// before that, whose position, less the directory's recorded offset and size, is the
// prefix. minizip takes the locator's offset as absolute, misses the zip64 end record, and
// reads the plain end record's offset against the wrong prefix. Nothing when the file does
// not end that way, or there is no prefix.
std::optional<DirectoryPlace> Zip64BehindPrefix(ArchiveIo& io) {
  using namespace zip_end;
  constexpr std::size_t kMostComment = 0xffff;
  constexpr std::size_t kRecords = kLocatorSize + kZip64EndSize; // before the end record
  const std::uint64_t size = io.size();
  const auto tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kMostComment + kEndSize + kRecords));
  std::vector<std::uint8_t> tail(tail_size);
  const std::uint64_t tail_at = size - tail_size;
  if (tail_size < kEndSize + kRecords || io.ReadAt(tail.data(), tail_size, tail_at) != tail_size) {
    return std::nullopt;
  }
  // The last end record, as minizip finds it, with the zip64 records before it.
  const std::size_t end = FindLastEnd(tail.data(), tail_size, kRecords);
  if (end == kNone || Get32(&tail[end - kLocatorSize]) != kLocatorSignature ||
      Get32(&tail[end - kRecords]) != kZip64EndSignature) {
    return std::nullopt;
  }
  // The locator as minizip reads it: the zip64 end record on disk 0, of one disk in all.
  const std::uint8_t* locator = &tail[end - kLocatorSize];
  if (Get32(locator + 4) != 0 || Get32(locator + 16) != 1) {
    return std::nullopt;
  }
  const std::uint8_t* record = &tail[end - kRecords];
  const std::uint64_t record_at = tail_at + (end - kRecords);
  const std::uint64_t count = Get64(record + 24);
  const std::uint64_t directory_size = Get64(record + 40);
  const std::uint64_t directory_at = Get64(record + 48);
  // One disk, as minizip requires.
  if (Get32(record + 16) != 0 || Get32(record + 20) != 0 || Get64(record + 32) != count ||
      directory_at > record_at || directory_size > record_at - directory_at ||
      directory_at + directory_size == record_at) {
    return std::nullopt;
  }
  const std::uint64_t prefix = record_at - (directory_at + directory_size);
  return DirectoryPlace{directory_at + prefix, prefix, count};
}

DirectoryPlace PlaceDirectory(unzFile archive, ArchiveIo& io) {
  // Opening an archive, minizip ends by reading the first central directory record, at
  // its recorded offset plus the bytes in front of the archive proper.
  unz_global_info64 global{};
  DirectoryPlace place{io.last_absolute_seek(), 0,
                       unzGetGlobalInfo64(archive, &global) == UNZ_OK ? global.number_entry : 0};
  unz64_file_pos first{};
  if (unzGetFilePos64(archive, &first) == UNZ_OK) {
    place.prefix = io.last_absolute_seek() - first.pos_in_zip_directory;
    return place;
  }
  // minizip could not read a first record: no entry can be read its way, so a zip64
  // archive behind a prefix, which minizip misplaces, may be read as other readers do.
  if (const auto behind = Zip64BehindPrefix(io)) {
    place = *behind;
    place.behind_prefix = true;
  }
  return place;
}

// Whether an end record's or a zip64 locator's signature lies where minizip, or the search
// for a zip64 archive behind a prefix, looks for them: in the tail the stream holds already.
// Without either, nothing here reads the file as a zip archive, and it is said at once,
// without minizip's search (a byte at a time over 64 KiB), before other formats are asked.
bool MayEndAsZip(ArchiveIo& io) {
  const unsigned char* at = io.tail();
  for (std::size_t size = io.tail_length(); size >= 4;) {
    const auto* p = static_cast<const unsigned char*>(std::memchr(at, 'P', size - 3));
    if (p == nullptr) {
      return false;
    }
    if (p[1] == 'K' && ((p[2] == 5 && p[3] == 6) || (p[2] == 6 && p[3] == 7))) {
      return true;
    }
    size -= static_cast<std::size_t>(p + 1 - at);
    at = p + 1;
  }
  return false;
}

std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                   std::unique_ptr<platform::PositionalReader> file, Failure& why,
                                   std::unique_ptr<platform::PositionalReader>* not_zip) {
  auto io = std::make_unique<ArchiveIo>(std::move(file));
  const auto refuse = [&] {
    why = Cause::kNotFileSystem;
    if (not_zip != nullptr) {
      *not_zip = io->ReleaseFile();
    }
    return nullptr;
  };
  if (!MayEndAsZip(*io)) {
    return refuse();
  }
  UnzipHandle archive = OpenUnzip(*io);
  DirectoryPlace place;
  if (archive) {
    place = PlaceDirectory(archive.get(), *io);
  } else if (auto split = SplitArchiveEnd(*io)) {
    // A split archive's last part: the parts as one file, read by the end record's numbers.
    std::unique_ptr<platform::PositionalReader> last = io->ReleaseFile();
    auto parts = OpenParts(path, last, *split, why);
    if (parts == nullptr) {
      // Not a split archive after all, or one whose directory lies in a part that is not
      // there (kNoEntry): other formats are asked first, in case the end record was bytes
      // of theirs.
      if (not_zip != nullptr) {
        *not_zip = std::move(last);
      }
      return nullptr;
    }
    const VolumesReader* whole = parts.get();
    io = std::make_unique<ArchiveIo>(std::move(parts));
    place.first = whole->StartOf(split->directory_disk) + split->directory_offset;
    place.count = split->count;
    place.split = true;
    try {
      return std::make_unique<ZipFS>(std::move(path), std::move(io), nullptr, place, whole);
    } catch (const std::bad_alloc&) {
      why = Cause::kNoMemory;
      return nullptr;
    }
  } else if (const auto behind = Zip64BehindPrefix(*io)) {
    // minizip refuses a zip64 archive behind a prefix whose end record leaves everything to
    // the zip64 one (as Info-ZIP's zip -fz writes it, with a stub put in front after); other
    // readers read it, by the same rule as where minizip opens it but misplaces it.
    place = *behind;
    place.behind_prefix = true;
  } else {
    return refuse();
  }
  try {
    return std::make_unique<ZipFS>(std::move(path), std::move(io), std::move(archive), place);
  } catch (const std::bad_alloc&) {
    why = Cause::kNoMemory; // a directory too large for the memory there is
    return nullptr;
  }
}

ZipFS::ZipFS(std::string path, std::unique_ptr<ArchiveIo> io, UnzipHandle archive,
             const DirectoryPlace& place, const VolumesReader* parts)
    : path_(std::move(path)), io_(std::move(io)), archive_(std::move(archive)), place_(place),
      parts_(parts), directory_(*io_, place_.first, place_.count),
      reader_(*io_, place_.prefix, parts) {
  io_->DropTail();
  listing_.ListOnly(); // the directory finds the files
}

std::size_t ZipFS::Find(std::string_view name) const {
  const DirectoryEntry* entry = directory_.Find(name);
  return entry != nullptr ? directory_.PlaceOf(*entry) : kNowhere;
}

bool ZipFS::IsStoredName(std::size_t place, std::string_view name) const {
  return CentralDirectory::KeyOf(directory_.EntryAt(place)) == name;
}

EntryInfo ZipFS::InfoOf(std::size_t place) const {
  EntryInfo info;
  info.size = directory_.EntryAt(place).uncompressed_size;
  info.modified = directory_.Modified(directory_.EntryAt(place));
  return info;
}

bool ZipFS::List(std::string_view folder, ListedFolder::Names& names) const {
  std::call_once(listed_, [this] {
    try {
      std::size_t text = 0;
      directory_.ForEach([&](const DirectoryEntry& entry) { text += entry.key_size; });
      listing_.Reserve(directory_.size(), text);
      directory_.ForEach([this](const DirectoryEntry& entry) {
        const std::string_view key = CentralDirectory::KeyOf(entry);
        if (!entry.findable || key.empty()) {
          return; // no name finds it
        }
        const bool folder = key.back() == '/';
        listing_.AddAt(folder ? key.substr(0, key.size() - 1) : key, folder,
                       directory_.PlaceOf(entry));
      });
    } catch (...) {
      listing_.Clear(); // made again, from nothing, by the next listing
      throw;
    }
  });
  return ListIndex(listing_, folder, names);
}

bool ZipFS::InMissingPart(const DirectoryEntry& entry, std::uint64_t extra_size) const {
  if (!parts_->Has(entry.disk)) {
    return true;
  }
  const std::uint64_t header = kLocalHeaderSize + entry.name_size + extra_size;
  return entry.compressed_size <= std::numeric_limits<std::uint64_t>::max() - header &&
         parts_->RunsIntoMissing(entry.disk, entry.local_header, header + entry.compressed_size);
}

SharedBytes ZipFS::Decode(std::size_t place, Failure& why) {
  const DirectoryEntry& entry = directory_.EntryAt(place);
  if (parts_ == nullptr) {
    return reader_.Read(entry, why);
  }
  if (entry.disk >= parts_->count()) {
    why = Cause::kDamaged; // a disk past the last part
    return nullptr;
  }
  if (InMissingPart(entry, 0)) {
    // An empty stored file has no bytes to miss: it is what its record says. (A directory
    // entry, which opens as an empty file by its exact name, is not there.)
    const std::string_view name = CentralDirectory::KeyOf(entry);
    if (entry.method == kStored && entry.compressed_size == 0 && entry.uncompressed_size == 0 &&
        entry.crc == 0 && !name.empty() && name.back() != '/') {
      return NewEntryBytes(0);
    }
    why = Cause::kNoEntry;
    return nullptr;
  }
  SharedBytes bytes = reader_.Read(entry, why);
  if (bytes == nullptr && why.cause == Cause::kDamaged) {
    // Cut short where its local extra fields took it into a part that is not there?
    unsigned char lengths[4];
    const std::uint64_t at = parts_->StartOf(entry.disk) + entry.local_header + 26;
    if (io_->ReadAt(lengths, sizeof lengths, at) == sizeof lengths &&
        InMissingPart(entry, Get16(lengths + 2))) {
      why = Cause::kNoEntry;
    }
  }
  return bytes;
}

} // namespace zelfs
