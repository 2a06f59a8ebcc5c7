/*
 * Joins several file systems into one, the top layer first. Deciding walks the layers with Stat
 * and picks the first that has a name, or stops at a layer that fails for a reason MeansMissing
 * does not accept; OpenFile, Stat and OpenFolder all go through it, so they agree on which layer
 * answers. Writes other than updates go straight to the topmost folder layer without asking the
 * rest. OpenFolder merges the names from the deciding layer down, an upper layer's entry winning,
 * and OpenLayers builds the stack with OpenFileSystem, a directory tried before an archive.
 */
#include "layers/layer_fs.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "archive/open_archive.h"
#include "dirfs/win_fs.h"
#include "platform/platform.h"

namespace zelfs {

LayerFS::LayerFS(std::vector<Layer> layers) : layers_(std::move(layers)) {}

// Example: layers [mod folder, base archive], with "a/b.txt" missing in mod and present in base,
// gives 1 and base's info; if mod fails with kDamaged instead, -1 and kDamaged, and base is never
// asked.
int LayerFS::Deciding(const char* name, EntryInfo& info, Failure& why) const {
  // Keeps layer 0's reason, so that a name no layer has reports the top layer's reason, not the
  // last one's.
  Failure top;
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    Failure lacks;
    if (layers_[i].fs->Stat(name, info, lacks)) {
      why = Failure();
      return static_cast<int>(i);
    }
    if (!platform::MeansMissing(lacks)) {
      why = lacks; // it has the name, and cannot give it: that layer's answer stands
      return -1;
    }
    if (i == 0) {
      top = lacks;
    }
  }
  why = top;
  return -1;
}

std::unique_ptr<IFile> LayerFS::OpenFile(const char* name, std::int32_t mode, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return nullptr;
  }
  const std::int32_t kind = mode & 7;
  const bool writes = kind >= 1 && kind <= 5;
  int writable = -1;
  // The loop stops at the first folder layer, so writable is the topmost one's index, or -1 when
  // every layer is an archive.
  for (std::size_t i = 0; i < layers_.size() && writable < 0; ++i) {
    writable = layers_[i].folder ? static_cast<int>(i) : -1;
  }
  // Modes 1, 2, 4 and 5 do not need the name to exist, so the lower layers are not consulted;
  // update (3) needs an existing file and goes through Deciding.
  if (writes && kind != 3) {
    if (writable < 0) {
      why = Cause::kReadOnly;
      return nullptr;
    }
    return layers_[static_cast<std::size_t>(writable)].fs->OpenFile(name, mode, why);
  }
  EntryInfo info;
  const int layer = Deciding(name, info, why);
  if (layer < 0) {
    // Only a plain miss falls through to the write layer; a layer that failed for another reason
    // keeps that reason, and reads return Deciding's.
    if (kind == 3 && writable >= 0 && platform::MeansMissing(why)) {
      // Nothing to update: the write layer says so in its own words.
      return layers_[static_cast<std::size_t>(writable)].fs->OpenFile(name, mode, why);
    }
    return nullptr;
  }
  // The deciding layer is an archive: the file is not copied up into the write layer.
  if (kind == 3 && !layers_[static_cast<std::size_t>(layer)].folder) {
    why = Cause::kReadOnly; // only an archive has it
    return nullptr;
  }
  return layers_[static_cast<std::size_t>(layer)].fs->OpenFile(name, mode, why);
}

bool LayerFS::Stat(const char* name, EntryInfo& info, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return false;
  }
  return Deciding(name, info, why) >= 0;
}

std::unique_ptr<IFolder> LayerFS::OpenFolder(const char* name, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return nullptr;
  }
  EntryInfo info;
  const int first = Deciding(name, info, why);
  if (first < 0) {
    return nullptr;
  }
  // info is the deciding layer's, so an upper file hides a lower folder of the same name.
  if (!info.folder) {
    why = Cause::kThroughFile; // a file, where a folder was asked for
    return nullptr;
  }
  // Every layer from the deciding one down where the name is a folder; a name once, as
  // the topmost layer that has it gives it.
  ListedFolder::Names names;
  // Maps each name to its index in names; emplace fails for a name already listed, so the topmost
  // layer's entry stays. Example: mod lists a, c and base lists a, b, which gives a (mod's), c, b,
  // sorted by ListedFolder into a, b, c.
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = static_cast<std::size_t>(first); i < layers_.size(); ++i) {
    Failure ignored;
    // Layers above first lack the name and are not asked; one below where it is missing or a file
    // gives null and is skipped, its reason dropped.
    const std::unique_ptr<IFolder> folder = layers_[i].fs->OpenFolder(name, ignored);
    if (folder == nullptr) {
      continue; // not a folder here
    }
    EntryInfo entry;
    for (const char* child; (child = folder->Next(entry)) != nullptr;) {
      if (seen.emplace(child, names.size()).second) {
        names.emplace_back(child, entry);
      }
    }
  }
  // Cleared because the lower layers' failures were ignored.
  why = Failure();
  return std::make_unique<ListedFolder>(std::move(names));
}

// OpenDirectoryFS sets no reason, so why is only the archive's; folder is true only for a
// directory.
std::unique_ptr<IFileSystem> OpenFileSystem(const char* path, Failure& why, bool* folder) {
  std::unique_ptr<IFileSystem> fs = OpenDirectoryFS(path);
  if (folder != nullptr) {
    *folder = fs != nullptr;
  }
  return fs != nullptr ? std::move(fs) : OpenArchiveFS(path, why);
}

std::unique_ptr<IFileSystem> OpenLayers(const char* const* paths, std::int32_t count,
                                        Failure& why) {
  // LayerFS needs at least one layer.
  if (paths == nullptr || count < 1) {
    why = Cause::kInvalid;
    return nullptr;
  }
  std::vector<LayerFS::Layer> layers;
  for (std::int32_t i = 0; i < count; ++i) {
    if (paths[i] == nullptr) {
      why = Cause::kInvalid;
      return nullptr;
    }
    bool folder = false;
    // One path that fails fails the whole stack; the layers already opened are destroyed with the
    // vector.
    std::unique_ptr<IFileSystem> fs = OpenFileSystem(paths[i], why, &folder);
    if (fs == nullptr) {
      return nullptr;
    }
    layers.push_back({std::move(fs), folder});
  }
  why = Failure();
  return std::make_unique<LayerFS>(std::move(layers));
}

} // namespace zelfs
