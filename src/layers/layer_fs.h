// One file system over several, as a game lays a patch or a mod over its base data: names
// are looked up from the top layer down, a folder lists what every layer holds of it, and
// writes go into the topmost layer that is a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "boundary/file_system.h"

namespace zelfs {

class LayerFS final : public IFileSystem {
public:
  struct Layer {
    std::unique_ptr<IFileSystem> fs;
    bool folder; // a folder on disk, which can be written to
  };
  // Over layers, the top first (at least one).
  explicit LayerFS(std::vector<Layer> layers);

  // Reading (modes 0, 6, 7): the first layer that has name decides (a file there is the
  // file, a folder there EISDIR); a layer that lacks it (missing, or through a file) passes
  // it on; where none has it, the top layer's reason. Writing (1 to 5): in the topmost
  // folder layer, its parents made there; kReadOnly with none. Updating (3) a name that
  // only an archive layer has: kReadOnly.
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode, Failure& why) override;
  using IFileSystem::OpenFile;
  // The first layer that has name answers.
  bool Stat(const char* name, EntryInfo& info, Failure& why) override;
  // The names of the folder in every layer where it is a folder, each once, with the info
  // of the topmost that has it; a file where the first layer that has name has it is no
  // folder (kThroughFile).
  std::unique_ptr<IFolder> OpenFolder(const char* name, Failure& why) override;

private:
  // The first layer that has name (its Stat's answer in info), or -1 and why: the reason
  // of the first layer that does not merely lack it, else the top layer's.
  int Deciding(const char* name, EntryInfo& info, Failure& why) const;

  std::vector<Layer> layers_;
};

// The file system at path: a folder's when path is a directory, else an archive's; null and
// why (the archive's reason) otherwise. folder, when given, says which.
std::unique_ptr<IFileSystem> OpenFileSystem(const char* path, Failure& why, bool* folder = nullptr);

// A LayerFS over the file systems at paths (the top first), each opened as zelFSOpen opens
// one; null and the reason of the first that does not open.
std::unique_ptr<IFileSystem> OpenLayers(const char* const* paths, std::int32_t count, Failure& why);

} // namespace zelfs
