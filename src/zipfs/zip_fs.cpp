#include "zipfs/zip_fs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace zelfs {
namespace {

// minizip looks names up through a buffer of this many bytes, and refuses to look up a
// name that does not fit in it with its NUL.
constexpr std::size_t kMaxNameLookup = 256;

// A name as minizip's default comparison sees it: exact bytes where it compares with case
// (Unix), ASCII letters folded where it does not (Windows).
std::string NameKey(std::string name) {
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  return name;
}

} // namespace

std::unique_ptr<ZipFS> OpenArchive(std::string path,
                                   std::unique_ptr<platform::PositionalReader> file) {
  auto io = std::make_unique<ArchiveIo>(std::move(file));
  UnzipHandle archive = OpenUnzip(*io);
  if (!archive) {
    return nullptr;
  }
  return std::make_unique<ZipFS>(std::move(path), std::move(io), std::move(archive));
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
    : path_(std::move(path)), io_(std::move(io)), archive_(std::move(archive)) {
  BuildIndex();
}

void ZipFS::BuildIndex() {
  // What minizip's lookup reads of each name: its first 256 bytes, as a C string. A longer
  // name without a NUL in them can match no name that may be looked up.
  char name[kMaxNameLookup + 1] = {};
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive_.get(), &global) == UNZ_OK) {
    // Room for the names at once. The count is the archive's claim: no more entries can be
    // real than directory records of 46 bytes fit in the file.
    constexpr std::uint64_t kSmallestRecord = 46;
    index_.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(global.number_entry, io_->size() / kSmallestRecord)));
    cache_.reserve(index_.bucket_count());
  }
  for (int status = unzGoToFirstFile(archive_.get()); status == UNZ_OK;
       status = unzGoToNextFile(archive_.get())) {
    unz_file_info64 info;
    unz64_file_pos place;
    if (unzGetCurrentFileInfo64(archive_.get(), &info, name, kMaxNameLookup, nullptr, 0, nullptr,
                                0) != UNZ_OK ||
        unzGetFilePos64(archive_.get(), &place) != UNZ_OK) {
      break; // a lookup would stop here too
    }
    if (info.size_filename >= kMaxNameLookup && std::memchr(name, 0, kMaxNameLookup) == nullptr) {
      continue;
    }
    index_.try_emplace(NameKey(name), place);
  }
}

std::unique_ptr<IFile> ZipFS::OpenFile(const char* name, std::int32_t /*mode*/) {
  if (archive_ == nullptr || name == nullptr) {
    return nullptr;
  }
  const std::string key(name);
  if (auto cached = FindCached(key)) {
    return cached;
  }
  if (key.size() >= kMaxNameLookup) {
    return nullptr;
  }
  auto found = index_.end();
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    found = index_.find(NameKey(key));
  } else {
    found = index_.find(key); // no copy where names keep their case
  }
  if (found == index_.end() || unzGoToFilePos64(archive_.get(), &found->second) != UNZ_OK) {
    return nullptr;
  }
  auto file = std::make_unique<ZipFile>();
  if (!file->LoadCurrentEntry(archive_.get(), *io_, inflater_)) {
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
