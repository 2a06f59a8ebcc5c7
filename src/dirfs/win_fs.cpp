#include "dirfs/win_fs.h"

#include "dirfs/windows_file.h"
#include "text/path_probes.h"

namespace zelfs {

std::unique_ptr<IFileSystem> OpenDirectoryFS(const char* path) {
  if (path == nullptr || !IsDirectoryPath(path)) {
    return nullptr;
  }
  auto fs = std::make_unique<WinFS>();
  fs->SetRoot(path);
  return fs;
}

void WinFS::SetRoot(const char* path) {
  root_ = platform::ToNativePath(path);
  // Only the forward slash counts: a root ending in a backslash still gets a '/'.
  if (root_.empty() || root_.back() != ZELFS_NATIVE('/')) {
    root_ += ZELFS_NATIVE('/');
  }
}

std::unique_ptr<IFile> WinFS::OpenFile(const char* name, std::int32_t mode) {
  if (name == nullptr) {
    return nullptr;
  }
  const platform::NativePath relative = platform::ToNativePath(name);
  const platform::NativePath full = root_ + relative;
  auto file = std::make_unique<WindowsFile>();
  if (file->Open(full, mode)) {
    return file;
  }
  // Opening fails when a parent is missing, so make each parent named by a '/' and try once
  // more; an existing directory is not an error. This runs for reads too: a read of a
  // missing file leaves its parents made. Backslashes never separate here.
  for (auto slash = relative.find(ZELFS_NATIVE('/')); slash != platform::NativePath::npos;
       slash = relative.find(ZELFS_NATIVE('/'), slash + 1)) {
    platform::CreateOneDirectory(root_ + relative.substr(0, slash + 1));
  }
  if (file->Open(full, mode)) {
    return file;
  }
  return nullptr;
}

} // namespace zelfs
