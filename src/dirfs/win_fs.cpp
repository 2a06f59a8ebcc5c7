#include "dirfs/win_fs.h"

#include "dirfs/windows_file.h"
#include "text/path_probes.h"

#include <string_view>

namespace zelfs {
namespace {

bool IsSeparator(char c) {
  return c == '/' || (platform::kBackslashSeparates && c == '\\');
}

// Whether a component of a name goes up a folder. Windows drops the dots and spaces that
// end a component, so there ".. " and "..." may go up too.
bool GoesUp(std::string_view component) {
  if constexpr (platform::kBackslashSeparates) {
    return component.find("..") != std::string_view::npos &&
           component.find_first_not_of(". ") == std::string_view::npos;
  } else {
    return component == "..";
  }
}

} // namespace

bool ClimbsAboveRoot(std::string_view name) {
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) {
      ++end;
    }
    const std::string_view component = name.substr(start, end - start);
    if (GoesUp(component)) {
      if (depth == 0) {
        return true;
      }
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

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
  // (saves, mods, the network), and ".." would hand out the whole disk.
  if (ClimbsAboveRoot(name)) {
    why = Cause::kOutsideRoot;
    return nullptr;
  }
  const platform::NativePath relative = platform::ToNativePath(name);
  const platform::NativePath full = root_ + relative;
  auto file = std::make_unique<WindowsFile>();
  if (file->Open(full, mode, why)) {
    return file;
  }
  // A folder stays one whatever is made.
  if (why.cause == Cause::kFolder) {
    return nullptr;
  }
  // Opening fails when a parent is missing, so make each parent named by a '/' and try once
  // more; an existing directory is not an error. This runs for reads too: a read of a
  // missing file leaves its parents made. Backslashes never separate here.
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

} // namespace zelfs
