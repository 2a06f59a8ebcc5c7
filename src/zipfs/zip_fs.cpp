#include "zipfs/zip_fs.h"

#include <utility>

#include "platform/platform.h"
#include "text/path_probes.h"

namespace zelfs {

std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  const platform::NativePath native = platform::ToNativePath(path);
  if (!IsFilePath(native)) {
    return nullptr;
  }
  auto io_table = std::make_unique<zlib_filefunc64_def>();
  platform::FillArchiveIoTable(*io_table);
  // This is where a file that is not a zip archive is refused.
  unzFile archive = unzOpen2_64(native.c_str(), io_table.get());
  if (archive == nullptr) {
    return nullptr;
  }
  return std::make_unique<ZipFS>(path, archive, std::move(io_table));
}

ZipFS::ZipFS(std::string path, unzFile archive, std::unique_ptr<zlib_filefunc64_def> io_table)
    : path_(std::move(path)), archive_(archive), io_table_(std::move(io_table)) {}

ZipFS::~ZipFS() {
  // The archive reads through the I/O table: close it before the table goes.
  if (archive_ != nullptr) {
    unzClose(archive_);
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
  // 0: minizip's default comparison, case-sensitive on Unix and not on Windows.
  if (unzLocateFile(archive_, name, 0) != UNZ_OK) {
    return nullptr;
  }
  auto file = std::make_unique<ZipFile>();
  if (!file->LoadCurrentEntry(archive_)) {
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
  file->SetData(found->second.data(), static_cast<std::uint32_t>(found->second.size()));
  return file;
}

void ZipFS::StoreCached(const std::string& name, const ZipFile& file) {
  cache_.try_emplace(name, file.data(), file.data() + file.length());
}

} // namespace zelfs
