#include "archive/open_archive.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "archive/head_reader.h"
#include "archive/stored/stored_fs.h"
#include "archive/volumes.h"
#include "archive/zip/zip_fs.h"
#include "platform/platform.h"
#ifdef ZELFS_HAVE_7Z
#include "archive/sevenz/seven_zip_fs.h"
#endif

namespace zelfs {

std::unique_ptr<IFileSystem> OpenArchiveFS(const char* path, Failure& why) {
  if (path == nullptr) {
    why = Cause::kInvalid;
    return nullptr;
  }
  const platform::NativePath native = platform::ToNativePath(path);
  auto file = platform::OpenRegularFile(native, why);
  if (!file) {
    return nullptr;
  }
  // The first of numbered volumes: the archive is all of them, one after another.
  if (IsFirstVolume(path)) {
    file = OpenVolumes(path, std::move(file), why);
    if (!file) {
      return nullptr;
    }
  }
  // Zip first, as minizip's rule has it; a file that is not a zip archive comes back to be
  // asked what else it is, by its first bytes (so that opening a zip archive reads nothing
  // more than it did).
  std::unique_ptr<platform::PositionalReader> not_zip;
  std::unique_ptr<IFileSystem> fs = OpenArchive(path, std::move(file), why, &not_zip);
  if (fs != nullptr || not_zip == nullptr) {
    return fs;
  }
  // Not a zip archive; or the last part of a split one whose directory is in a missing part,
  // which is said if no other format takes the file.
  const Failure as_zip = why;
  // Its first bytes, which each format looks at in turn, are read once.
  file = std::make_unique<HeadReader>(std::move(not_zip));
#ifdef ZELFS_HAVE_7Z
  if (HasSevenZipSignature(*file)) {
    // The file's name without its folder and last extension.
    std::string_view stem(path);
    const std::size_t slash = stem.find_last_of(platform::kBackslashSeparates ? "/\\" : "/");
    stem.remove_prefix(slash == std::string_view::npos ? 0 : slash + 1);
    stem = stem.substr(0, std::min(stem.size(), stem.rfind('.')));
    return OpenSevenZip(std::move(file), stem, why);
  }
#endif
  fs = OpenStoredArchive(std::move(file), why);
  if (fs == nullptr && why.cause == Cause::kNotFileSystem) {
    why = as_zip;
  }
  return fs;
}

} // namespace zelfs
