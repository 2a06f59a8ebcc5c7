#include "archive/open_archive.h"

#include <algorithm>
#include <string_view>
#include <utility>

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
#ifdef ZELFS_HAVE_7Z
  // Whether it could be a 7z archive, asked before zip takes the file away.
  const bool seven_zip = HasSevenZipSignature(*file);
#endif
  std::unique_ptr<IFileSystem> fs = OpenArchive(path, std::move(file), why);
#ifdef ZELFS_HAVE_7Z
  if (fs == nullptr && why.cause == Cause::kNotFileSystem && seven_zip) {
    file = platform::OpenRegularFile(native, why);
    if (!file) {
      return nullptr;
    }
    // The file's name without its folder and last extension.
    std::string_view stem(path);
    const std::size_t slash = stem.find_last_of(platform::kBackslashSeparates ? "/\\" : "/");
    stem.remove_prefix(slash == std::string_view::npos ? 0 : slash + 1);
    stem = stem.substr(0, std::min(stem.size(), stem.rfind('.')));
    fs = OpenSevenZip(std::move(file), stem, why);
  }
#endif
  return fs;
}

} // namespace zelfs
