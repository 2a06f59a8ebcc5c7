#include "zipfs/zip_fs.h"

#ifdef ZELFS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "text/path_probes.h"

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

std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  const platform::NativePath native = platform::ToNativePath(path);
  if (!IsFilePath(native)) {
    return nullptr;
  }
  auto io = std::make_unique<platform::ArchiveIo>();
  // This is where a file that is not a zip archive is refused.
  unzFile archive = unzOpen2_64(native.c_str(), io->table());
  if (archive == nullptr) {
    return nullptr;
  }
  return std::make_unique<ZipFS>(path, archive, std::move(io));
}

void ZipFS::FreeInflater::operator()(libdeflate_decompressor* inflater) const {
#ifdef ZELFS_HAVE_LIBDEFLATE
  libdeflate_free_decompressor(inflater);
#else
  (void)inflater; // never allocated
#endif
}

namespace {

libdeflate_decompressor* NewInflater() {
#ifdef ZELFS_HAVE_LIBDEFLATE
  return libdeflate_alloc_decompressor();
#else
  return nullptr; // entries inflate through minizip and zlib
#endif
}

} // namespace

ZipFS::ZipFS(std::string path, unzFile archive, std::unique_ptr<platform::ArchiveIo> io)
    : path_(std::move(path)), archive_(archive), io_(std::move(io)), inflater_(NewInflater()) {
  BuildIndex();
}

ZipFS::~ZipFS() {
  // The archive reads through the I/O: close it before the I/O goes.
  if (archive_ != nullptr) {
    unzClose(archive_);
  }
}

void ZipFS::BuildIndex() {
  // What minizip's lookup reads of each name: its first 256 bytes, as a C string. A longer
  // name without a NUL in them can match no name that may be looked up.
  char name[kMaxNameLookup + 1] = {};
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive_, &global) == UNZ_OK) {
    // Room for the names at once; the count is the archive's claim, so a large one only
    // gets as much as a real archive of 65,536 entries would (the tables grow beyond that).
    index_.reserve(std::min<ZPOS64_T>(global.number_entry, 1u << 16));
    cache_.reserve(index_.bucket_count());
  }
  for (int status = unzGoToFirstFile(archive_); status == UNZ_OK;
       status = unzGoToNextFile(archive_)) {
    unz_file_info64 info;
    unz64_file_pos place;
    if (unzGetCurrentFileInfo64(archive_, &info, name, kMaxNameLookup, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        unzGetFilePos64(archive_, &place) != UNZ_OK) {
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
  if (found == index_.end() || unzGoToFilePos64(archive_, &found->second) != UNZ_OK) {
    return nullptr;
  }
  auto file = std::make_unique<ZipFile>();
  if (!file->LoadCurrentEntry(archive_, inflater_.get(), io_.get())) {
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
