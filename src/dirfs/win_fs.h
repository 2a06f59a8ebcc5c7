// A file system over a directory on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "boundary/file_system.h"
#include "platform/platform.h"

namespace zelfs {

class WinFS final : public IFileSystem {
public:
  // Roots the file system at the directory path (UTF-8), which always ends in '/'.
  void SetRoot(const char* path);
  const platform::NativePath& root() const { return root_; }

  // Opens root + name, its "." and ".." resolved first (ResolveName). When that fails in a
  // mode that writes (1 to 5), makes the parent directories named in name and tries once
  // more; a read (modes 0, 6, 7) never makes anything. A directory is never
  // opened as a file: null. A name that climbs above the root, or (on Windows) names a
  // device or a stream, is null at once, and makes nothing; so is a name that runs through
  // a file ("a.txt/b", "a.txt/": kThroughFile).
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode, Failure& why) override;
  using IFileSystem::OpenFile;
  // The system's answer for root + name, resolved as OpenFile resolves it.
  bool Stat(const char* name, EntryInfo& info, Failure& why) override;
  // The folder's names, read with the system's own calls and sorted by their bytes.
  std::unique_ptr<IFolder> OpenFolder(const char* name, Failure& why) override;

private:
  // root + name resolved (ResolveName: "." and ".." by the text); false and why for a name
  // that leaves the root or (on Windows) names a device.
  bool FullPath(const char* name, platform::NativePath& full, Failure& why) const;
  // Whether a folder on the way to relative's last component (or relative itself, before
  // a '/' at its end) is a file.
  bool RunsThroughFile(const platform::NativePath& relative) const;

  platform::NativePath root_;
};

// A WinFS rooted at path when path names an existing directory; null otherwise.
std::unique_ptr<IFileSystem> OpenDirectoryFS(const char* path);

} // namespace zelfs
