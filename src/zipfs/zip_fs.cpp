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
  const std::string key(name);
  if (auto cached = FindCached(key)) {
    return cached;
  }
  const DirectoryEntry* entry = directory_.Find(key);
  if (entry == nullptr) {
    return nullptr;
  }
  auto file = std::make_unique<ZipFile>();
  if (!file->LoadCurrentEntry(reader_, *entry)) {
    return nullptr;
  }
  StoreCached(key, *file);
  return file;
}

std::unique_ptr<ZipFile> ZipFS::FindCached(const std::string& name) const {
  const auto found = cache_.find(name);
  if (found == cache_.end()) {
    return nullptr;
  }
  auto file = std::make_unique<ZipFile>();
  file->Share(found->second);
  return file;
}

void ZipFS::StoreCached(const std::string& name, const ZipFile& file) {
  cache_.try_emplace(name, file.bytes());
}

} // namespace zelfs
