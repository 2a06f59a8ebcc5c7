#include "archive/stored/stored_fs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "archive/stored/formats.h"

namespace zelfs {

std::string RecordName(const std::uint8_t* bytes, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
  return std::string(reinterpret_cast<const char*>(bytes),
                     end != nullptr ? static_cast<std::size_t>(end - bytes) : size);
}

Failure ReadRecords(platform::PositionalReader& file, std::uint64_t offset, std::uint64_t count,
                    std::size_t record_size, std::vector<std::uint8_t>& records) {
  const std::uint64_t size = file.Size();
  if (offset > size || count > (size - offset) / record_size) {
    return Cause::kDamaged; // more records than the file could hold
  }
  const auto bytes = static_cast<std::size_t>(count * record_size);
  try {
    records.resize(bytes);
  } catch (const std::bad_alloc&) {
    return Cause::kNoMemory;
  }
  if (bytes != 0 && file.ReadAt(records.data(), bytes, offset) != bytes) {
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
  // Those with a signature first; SLB, which has none, last.
  static constexpr Format kFormats[] = {
      {"PAK", ReadPakDirectory}, {"WAD", ReadWadDirectory}, {"GRP", ReadGrpDirectory},
      {"HOG", ReadHogDirectory}, {"MVL", ReadMvlDirectory}, {"SLB", ReadSlbDirectory},
  };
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
    directory->index.Build();
    return std::make_unique<StoredFS>(std::move(file), std::move(directory));
  }
  why = Cause::kNotFileSystem;
  return nullptr;
}

StoredFS::StoredFS(std::unique_ptr<platform::PositionalReader> file,
                   std::unique_ptr<StoredDirectory> directory)
    : file_(std::move(file)), directory_(std::move(directory)) {}

SharedBytes StoredFS::Decode(std::size_t place, Failure& why) {
  const StoredDirectory::Entry& entry = directory_->entries[place];
  const std::uint64_t file_size = file_->Size();
  if (entry.offset > file_size || entry.size > file_size - entry.offset) {
    why = Cause::kDamaged; // bytes the file does not hold
    return nullptr;
  }
  if (entry.size > std::numeric_limits<std::uint32_t>::max()) {
    why = Cause::kTooLarge;
    return nullptr;
  }
  const auto size = static_cast<std::uint32_t>(entry.size);
  const std::shared_ptr<EntryBytes> bytes = NewEntryBytes(size);
  if (bytes == nullptr) {
    why = Cause::kNoMemory;
    return nullptr;
  }
  if (size != 0 && file_->ReadAt(bytes->data.get(), size, entry.offset) != size) {
    why = Cause::kDamaged; // the file shrank, or could not be read
    return nullptr;
  }
  return bytes;
}

} // namespace zelfs
