// The exported functions: each checks its handle and forwards to one operation.
#include "zelFSBase.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "boundary/file_system.h"
#include "layers/layer_fs.h"
#include "platform/platform.h"
#include "text/path_probes.h"

using zelfs::Cause;
using zelfs::Failure;
using zelfs::IFile;
using zelfs::IFileSystem;
using zelfs::IFolder;
namespace platform = zelfs::platform;

static_assert(sizeof(zelFSInfo) == 24, "zelFSInfo is 24 bytes on every target");

namespace {

// A public handle is the object's address; the handle types exist only for type safety.
IFileSystem* Get(zelFSFileSystem* fs) {
  return reinterpret_cast<IFileSystem*>(fs);
}
IFile* Get(zelFSFile* file) {
  return reinterpret_cast<IFile*>(file);
}
IFolder* Get(zelFSFolder* folder) {
  return reinterpret_cast<IFolder*>(folder);
}

zelFSFileSystem* Hand(std::unique_ptr<IFileSystem> fs) {
  return reinterpret_cast<zelFSFileSystem*>(fs.release());
}
zelFSFile* Hand(std::unique_ptr<IFile> file) {
  return reinterpret_cast<zelFSFile*>(file.release());
}
zelFSFolder* Hand(std::unique_ptr<IFolder> folder) {
  return reinterpret_cast<zelFSFolder*>(folder.release());
}

void Fill(zelFSInfo* info, const zelfs::EntryInfo& entry) {
  if (info != nullptr) {
    info->size = entry.folder ? 0 : entry.size;
    info->modified = entry.modified;
    info->type = entry.folder ? ZELFS_TYPE_FOLDER : ZELFS_TYPE_FILE;
    info->reserved = 0;
  }
}

// Hands why to the host, last of all (nothing after it may disturb the channel), and
// answers result.
template <typename Result> Result Fail(const Failure& why, Result result) {
  platform::Report(why);
  return result;
}

// The answer of a file's call, with the reason when it failed.
std::int32_t Answer(const IFile& file, std::int32_t result) {
  return Fail(file.LastFailure(), result);
}

// call's answer, or failed when it throws: no exception crosses a C interface, where it
// would end the host. Memory running out is the one a host can meet (an archive's names,
// a directory, an entry's buffer); a thread the system refuses to synchronise is its own
// reason.
template <typename Result, typename Call> Result Guarded(Result failed, Call call) noexcept {
  try {
    return call();
  } catch (const std::system_error& error) {
    return Fail(Failure::System(static_cast<unsigned long>(error.code().value())), failed);
  } catch (...) { // std::bad_alloc, std::length_error: what allocating more can throw
    return Fail(Cause::kNoMemory, failed);
  }
}

} // namespace

extern "C" {

// A directory first; only a path that is not one is tried as an archive, whose reason for
// refusing it is the answer's.
ZELFS_API zelFSFileSystem* ZELFS_CALL zelFSOpen(const char* path) {
  if (path == nullptr) {
    return Fail(Cause::kInvalid, nullptr);
  }
  return Guarded<zelFSFileSystem*>(nullptr, [&] {
    Failure why;
    return Fail(why, Hand(zelfs::OpenFileSystem(path, why)));
  });
}

ZELFS_API int32_t ZELFS_CALL zelFSClose(zelFSFileSystem* fs) {
  if (fs == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  delete Get(fs);
  return 1;
}

ZELFS_API zelFSFile* ZELFS_CALL zelFSCreateFile(zelFSFileSystem* fs, const char* name,
                                                int32_t mode) {
  if (fs == nullptr || name == nullptr) {
    return Fail(Cause::kInvalid, nullptr);
  }
  return Guarded<zelFSFile*>(nullptr, [&] {
    Failure why;
    zelFSFile* file = Hand(Get(fs)->OpenFile(name, mode, why));
    return Fail(why, file);
  });
}

ZELFS_API int32_t ZELFS_CALL zelFSReadFile(zelFSFile* file, void* destination, uint32_t count) {
  if (file == nullptr || (destination == nullptr && count != 0)) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(0, [&] { return Answer(*Get(file), Get(file)->Read(destination, count)); });
}

ZELFS_API int32_t ZELFS_CALL zelFSWriteFile(zelFSFile* file, const void* source, uint32_t count) {
  if (file == nullptr || (source == nullptr && count != 0)) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(0, [&] { return Answer(*Get(file), Get(file)->Write(source, count)); });
}

ZELFS_API int32_t ZELFS_CALL zelFSGetFilePosition(zelFSFile* file) {
  if (file == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(-1, [&] { return Answer(*Get(file), Get(file)->GetPosition()); });
}

// A null handle reports a successful seek, like every other null-handle call reports 0.
ZELFS_API int32_t ZELFS_CALL zelFSSeekFile(zelFSFile* file, int32_t offset, int32_t origin) {
  if (file == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(-1, [&] { return Answer(*Get(file), Get(file)->Seek(offset, origin)); });
}

ZELFS_API int32_t ZELFS_CALL zelFSIsFileEof(zelFSFile* file) {
  if (file == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(0, [&] { return Get(file)->IsEof(); });
}

ZELFS_API int32_t ZELFS_CALL zelFSCloseFile(zelFSFile* file) {
  if (file == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(0, [&] {
    bool closed = false;
    Failure why;
    {
      // Destroyed whether or not its last bytes could be written out.
      const std::unique_ptr<IFile> owned(Get(file));
      closed = owned->Close();
      why = owned->LastFailure();
    }
    return closed ? 1 : Fail(why, 0);
  });
}

ZELFS_API int32_t ZELFS_CALL zelCreateDirectory(const char* path) {
  if (path == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(0, [&] {
    Failure why;
    return zelfs::MakeDirectory(path, why) ? 1 : Fail(why, 0);
  });
}

ZELFS_API int32_t ZELFS_CALL zelFSStat(zelFSFileSystem* fs, const char* name, zelFSInfo* info) {
  if (fs == nullptr || name == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  return Guarded(0, [&] {
    zelfs::EntryInfo entry;
    Failure why;
    if (!Get(fs)->Stat(name, entry, why)) {
      return Fail(why, 0);
    }
    Fill(info, entry);
    return 1;
  });
}

ZELFS_API zelFSFolder* ZELFS_CALL zelFSOpenFolder(zelFSFileSystem* fs, const char* name) {
  if (fs == nullptr || name == nullptr) {
    return Fail(Cause::kInvalid, nullptr);
  }
  return Guarded<zelFSFolder*>(nullptr, [&] {
    Failure why;
    zelFSFolder* folder = Hand(Get(fs)->OpenFolder(name, why));
    return Fail(why, folder);
  });
}

// At the end the reason is cleared, so that a host tells the end from a failure.
ZELFS_API const char* ZELFS_CALL zelFSReadFolder(zelFSFolder* folder, zelFSInfo* info) {
  if (folder == nullptr) {
    return Fail(Cause::kInvalid, nullptr);
  }
  return Guarded<const char*>(nullptr, [&] {
    zelfs::EntryInfo entry;
    const char* name = Get(folder)->Next(entry);
    if (name == nullptr) {
      return Fail(Failure::System(0), name);
    }
    Fill(info, entry);
    return name;
  });
}

ZELFS_API int32_t ZELFS_CALL zelFSCloseFolder(zelFSFolder* folder) {
  if (folder == nullptr) {
    return Fail(Cause::kInvalid, 0);
  }
  delete Get(folder);
  return 1;
}

ZELFS_API zelFSFileSystem* ZELFS_CALL zelFSOpenLayers(const char* const* paths, int32_t count) {
  return Guarded<zelFSFileSystem*>(nullptr, [&] {
    Failure why;
    return Fail(why, Hand(zelfs::OpenLayers(paths, count, why)));
  });
}

} // extern "C"
