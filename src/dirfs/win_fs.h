// A file system over a directory on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "boundary/file_system.h"
#include "platform/platform.h"

namespace zelfs {

class WinFS final : public IFileSystem {
public:
  // Roots the file system at the directory path (UTF-8), which always ends in '/'.
  void SetRoot(const char* path);
  const platform::NativePath& root() const { return root_; }

  // Opens root + name. When that fails, makes the parent directories named in name and
  // tries once more. A directory is never opened as a file: null. A name whose ".."
  // components climb above the root is null at once, and makes nothing; otherwise name is
  // not normalised: "a/../b", a leading '/' and the like are appended to the root as they
  // are.
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode, Failure& why) override;
  using IFileSystem::OpenFile;

private:
  platform::NativePath root_;
};

// Whether the ".." components of name climb above the folder it is relative to ('/'
// separates them, and so does '\\' where the system takes it as a separator).
bool ClimbsAboveRoot(std::string_view name);

// A WinFS rooted at path when path names an existing directory; null otherwise.
std::unique_ptr<IFileSystem> OpenDirectoryFS(const char* path);

} // namespace zelfs
