#include "dirfs/win_fs.h"

#include "dirfs/windows_file.h"
#include "text/path_probes.h"
#include "text/relative_names.h"

#include <string>
#include <string_view>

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

std::unique_ptr<IFile> WinFS::OpenFile(const char* name, std::int32_t mode, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return nullptr;
  }
  // A name never reaches above the root, in any mode: a host may pass on names it was given
  // (saves, mods, the network), and ".." would hand out the whole disk. Its "." and ".."
  // are taken away here, by the name's own text, before the system sees it: the system
  // would take ".." after following a link, so that "self/.." (self a link to ".") is the
  // folder above the root. Links themselves are still followed.
  std::string resolved;
  why = ResolveName(name, resolved);
  if (why) {
    return nullptr;
  }
  const platform::NativePath relative = platform::ToNativePath(resolved);
  const platform::NativePath full = root_ + relative;
  auto file = std::make_unique<WindowsFile>();
  if (file->Open(full, mode, why)) {
    return file;
  }
  // A folder stays one whatever is made; a name through a file can never be opened, and
  // says so alike on every system (Windows would call it a missing path).
  if (why.cause == Cause::kFolder) {
    return nullptr;
  }
  if (RunsThroughFile(relative)) {
    why = Cause::kThroughFile;
    return nullptr;
  }
  // A read never changes the disk: a name missing is missing, and nothing is made for it.
  const std::int32_t kind = mode & 7;
  if (kind == 0 || kind >= 6) {
    return nullptr;
  }
  // Opening for writing fails when a parent is missing, so make each parent named by a '/'
  // and try once more; an existing directory is not an error. Backslashes never separate
  // here.
  for (auto slash = relative.find(ZELFS_NATIVE('/')); slash != platform::NativePath::npos;
       slash = relative.find(ZELFS_NATIVE('/'), slash + 1)) {
    Failure ignored; // an existing folder is no failure, and the next open tells the rest
    platform::CreateOneDirectory(root_ + relative.substr(0, slash + 1), ignored);
  }
  if (file->Open(full, mode, why)) {
    return file;
  }
  return nullptr;
}

bool WinFS::FullPath(const char* name, platform::NativePath& full, Failure& why) const {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return false;
  }
  std::string resolved;
  why = ResolveName(name, resolved);
  if (why) {
    return false;
  }
  full = root_ + platform::ToNativePath(resolved);
  return true;
}

bool WinFS::Stat(const char* name, EntryInfo& info, Failure& why) {
  platform::NativePath full;
  platform::PathInfo found;
  if (!FullPath(name, full, why) || !platform::StatPath(full, found, why)) {
    return false;
  }
  info.folder = found.directory;
  info.size = found.size;
  info.modified = found.modified;
  return true;
}

std::unique_ptr<IFolder> WinFS::OpenFolder(const char* name, Failure& why) {
  platform::NativePath full;
  platform::PathInfo info;
  // What the name is first, so that every system gives the reasons a file's open gives.
  if (!FullPath(name, full, why) || !platform::StatPath(full, info, why)) {
    return nullptr;
  }
  if (!info.directory) {
    why = Cause::kThroughFile; // a file, where a folder was asked for
    return nullptr;
  }
  std::vector<std::pair<std::string, platform::PathInfo>> found;
  if (!platform::ReadDirectory(full, found, why)) {
    return nullptr;
  }
  ListedFolder::Names names;
  names.reserve(found.size());
  for (auto& [entry, path_info] : found) {
    EntryInfo listed;
    listed.folder = path_info.directory;
    listed.size = path_info.size;
    listed.modified = path_info.modified;
    names.emplace_back(std::move(entry), listed);
  }
  return std::make_unique<ListedFolder>(std::move(names));
}

bool WinFS::RunsThroughFile(const platform::NativePath& relative) const {
  for (auto slash = relative.find(ZELFS_NATIVE('/')); slash != platform::NativePath::npos;
       slash = relative.find(ZELFS_NATIVE('/'), slash + 1)) {
    switch (platform::QueryPath(root_ + relative.substr(0, slash))) {
    case platform::PathKind::kOther:
      return true;
    case platform::PathKind::kMissing:
      return false;
    case platform::PathKind::kDirectory:
      break;
    }
  }
  return false;
}

} // namespace zelfs
