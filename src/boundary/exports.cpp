// The ten exported functions: each checks its handle and forwards to one operation.
#include "zelFSBase.h"

#include <memory>
#include <utility>

#include "boundary/file_system.h"
#include "dirfs/win_fs.h"
#include "text/path_probes.h"
#include "zipfs/zip_fs.h"

using zelfs::IFile;
using zelfs::IFileSystem;

namespace {

// A public handle is the object's address; the handle types exist only for type safety.
IFileSystem* Get(zelFSFileSystem* fs) {
  return reinterpret_cast<IFileSystem*>(fs);
}
IFile* Get(zelFSFile* file) {
  return reinterpret_cast<IFile*>(file);
}

zelFSFileSystem* Hand(std::unique_ptr<IFileSystem> fs) {
  return reinterpret_cast<zelFSFileSystem*>(fs.release());
}
zelFSFile* Hand(std::unique_ptr<IFile> file) {
  return reinterpret_cast<zelFSFile*>(file.release());
}

} // namespace

extern "C" {

// A directory first; only a path that is not one is tried as an archive.
ZELFS_API zelFSFileSystem* ZELFS_CALL zelFSOpen(const char* path) {
  std::unique_ptr<IFileSystem> fs = zelfs::OpenDirectoryFS(path);
  if (fs == nullptr) {
    fs = zelfs::OpenArchiveFS(path);
  }
  return Hand(std::move(fs));
}

ZELFS_API int32_t ZELFS_CALL zelFSClose(zelFSFileSystem* fs) {
  if (fs == nullptr) {
    return 0;
  }
  delete Get(fs);
  return 1;
}

ZELFS_API zelFSFile* ZELFS_CALL zelFSCreateFile(zelFSFileSystem* fs, const char* name,
                                                int32_t mode) {
  return fs == nullptr ? nullptr : Hand(Get(fs)->OpenFile(name, mode));
}

ZELFS_API int32_t ZELFS_CALL zelFSReadFile(zelFSFile* file, void* destination, uint32_t count) {
  if (file == nullptr || (destination == nullptr && count != 0)) {
    return 0;
  }
  return Get(file)->Read(destination, count);
}

ZELFS_API int32_t ZELFS_CALL zelFSWriteFile(zelFSFile* file, const void* source, uint32_t count) {
  if (file == nullptr || (source == nullptr && count != 0)) {
    return 0;
  }
  return Get(file)->Write(source, count);
}

ZELFS_API int32_t ZELFS_CALL zelFSGetFilePosition(zelFSFile* file) {
  return file == nullptr ? 0 : Get(file)->GetPosition();
}

// A null handle reports a successful seek, like every other null-handle call reports 0.
ZELFS_API int32_t ZELFS_CALL zelFSSeekFile(zelFSFile* file, int32_t offset, int32_t origin) {
  return file == nullptr ? 0 : Get(file)->Seek(offset, origin);
}

ZELFS_API int32_t ZELFS_CALL zelFSIsFileEof(zelFSFile* file) {
  return file == nullptr ? 0 : Get(file)->IsEof();
}

ZELFS_API int32_t ZELFS_CALL zelFSCloseFile(zelFSFile* file) {
  if (file == nullptr) {
    return 0;
  }
  // Destroyed whether or not its last bytes could be written out.
  const std::unique_ptr<IFile> owned(Get(file));
  return owned->Close() ? 1 : 0;
}

ZELFS_API int32_t ZELFS_CALL zelCreateDirectory(const char* path) {
  return path != nullptr && zelfs::MakeDirectory(path) ? 1 : 0;
}

} // extern "C"
