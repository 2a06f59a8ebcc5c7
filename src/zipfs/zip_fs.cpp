#include "zipfs/zip_fs.h"

#include <new>
#include <utility>

#include "platform/platform.h"

namespace zelfs {
namespace {

// Where the first central directory record is, and how many bytes precede the archive
// proper, as minizip found them: opening an archive, minizip ends by reading the first
// record, at its recorded offset plus those bytes.
std::uint64_t FirstRecord(const ArchiveIo& io) {
  return io.last_absolute_seek();
}

std::uint64_t Prefix(unzFile archive, const ArchiveIo& io) {
  // The first record's recorded offset (0 when it could not be read; then no entry can be,
  // and the prefix is never used).
  return io.last_absolute_seek() - unzGetOffset64(archive);
}

std::uint64_t ClaimedEntries(unzFile archive) {
  unz_global_info64 global{};
  return unzGetGlobalInfo64(archive, &global) == UNZ_OK ? global.number_entry : 0;
}

} // namespace

std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                   std::unique_ptr<platform::PositionalReader> file) {
  auto io = std::make_unique<ArchiveIo>(std::move(file));
  UnzipHandle archive = OpenUnzip(*io);
  if (!archive) {
    return nullptr;
  }
  try {
    return std::make_unique<ZipFS>(std::move(path), std::move(io), std::move(archive));
  } catch (const std::bad_alloc&) {
    return nullptr; // a directory too large for the memory there is
  }
}

std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  auto file = platform::OpenRegularFile(platform::ToNativePath(path));
  if (!file) {
    return nullptr;
  }
  return OpenArchive(path, std::move(file));
}

ZipFS::ZipFS(std::string path, std::unique_ptr<ArchiveIo> io, UnzipHandle archive)
    : path_(std::move(path)), io_(std::move(io)), archive_(std::move(archive)),
      directory_(*io_, FirstRecord(*io_), ClaimedEntries(archive_.get())),
      reader_(*io_, Prefix(archive_.get(), *io_)) {
  io_->DropTail();
}

std::unique_ptr<IFile> ZipFS::OpenFile(const char* name, std::int32_t /*mode*/) {
  if (archive_ == nullptr || name == nullptr) {
    return nullptr;
  }
  // Only names the directory holds are ever cached: the lookup comes first.
  const std::string_view asked(name);
  const DirectoryEntry* entry = directory_.Find(asked);
  if (entry == nullptr) {
    return nullptr;
  }
  if (auto cached = FindCached(asked, *entry)) {
    return cached;
  }
  auto file = std::make_unique<ZipFile>();
  if (!file->LoadCurrentEntry(reader_, *entry)) {
    return nullptr;
  }
  StoreCached(asked, *entry, *file);
  return file;
}

std::unique_ptr<ZipFile> ZipFS::FindCached(std::string_view name,
                                           const DirectoryEntry& entry) const {
  const SharedBytes* bytes = nullptr;
  if (directory_.KeyOf(entry) == name) {
    bytes = cached_entries_.Find(directory_.PlaceOf(entry));
  } else {
    const auto found = cached_names_.find(std::string(name));
    bytes = found != cached_names_.end() ? &found->second : nullptr;
  }
  if (bytes == nullptr) {
    return nullptr;
  }
  auto file = std::make_unique<ZipFile>();
  file->Share(*bytes);
  return file;
}

void ZipFS::StoreCached(std::string_view name, const DirectoryEntry& entry, const ZipFile& file) {
  if (directory_.KeyOf(entry) == name) {
    cached_entries_.Store(directory_.PlaceOf(entry), file.bytes());
  } else {
    cached_names_.try_emplace(std::string(name), file.bytes());
  }
}

} // namespace zelfs
