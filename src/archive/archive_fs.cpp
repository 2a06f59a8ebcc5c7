#include "archive/archive_fs.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "archive/zip_file.h"
#include "platform/platform.h"
#include "text/relative_names.h"

namespace zelfs {
namespace {

std::unique_ptr<ZipFile> FileOf(const SharedBytes& bytes) {
  auto file = std::make_unique<ZipFile>();
  file->Share(bytes);
  return file;
}

} // namespace

std::unique_ptr<IFile> ArchiveFS::OpenFile(const char* name, std::int32_t /*mode*/, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return nullptr;
  }
  // Only names the directory holds are ever cached: the lookup comes first. The directory
  // never changes after the archive is opened, so it needs no lock.
  std::string_view asked(name);
  std::size_t place = Find(asked);
  std::string resolved;
  if (place == kNowhere) {
    place = FindResolved(asked, resolved, why);
    if (place == kNowhere) {
      return nullptr;
    }
    asked = resolved;
  }
  why = Failure();
  if (std::unique_ptr<IFile> in_place = OpenInPlace(place, why); in_place != nullptr || why) {
    return in_place;
  }
  std::uint64_t serial = 0;
  {
    std::unique_lock<std::mutex> lock(cache_mutex_);
    if (const SharedBytes bytes = FindCached(asked, place)) {
      return FileOf(bytes);
    }
    // Another thread is decoding this entry: wait for its answer rather than decode it
    // twice. A refused entry is null for every waiter, and is not cached.
    const auto pending =
        std::find_if(decodings_.begin(), decodings_.end(), [&](const Decoding& decoding) {
          return decoding.place == place && !decoding.done;
        });
    if (pending != decodings_.end()) {
      const std::uint64_t awaited = pending->serial;
      ++pending->waiting;
      const auto mine = [&] {
        return std::find_if(decodings_.begin(), decodings_.end(),
                            [&](const Decoding& decoding) { return decoding.serial == awaited; });
      };
      decoded_.wait(lock, [&] { return mine()->done; });
      const auto answer = mine();
      const SharedBytes bytes = answer->bytes;
      const Failure refused = answer->why;
      if (--answer->waiting == 0) {
        decodings_.erase(answer);
      }
      if (bytes == nullptr) {
        why = refused;
        return nullptr;
      }
      StoreCached(asked, place, bytes); // the waiter's spelling may be another
      return FileOf(bytes);
    }
    serial = ++decodings_started_;
    decodings_.push_back({serial, place, false, 0, nullptr, {}});
  }
  // Decoded outside the lock: other entries decode at the same time.
  SharedBytes bytes;
  try {
    bytes = Decode(place, why);
  } catch (...) {
    Finish(serial, nullptr, Cause::kNoMemory, asked, place);
    throw;
  }
  Finish(serial, bytes, why, asked, place);
  return bytes != nullptr ? FileOf(bytes) : nullptr;
}

bool ArchiveFS::Stat(const char* name, EntryInfo& info, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return false;
  }
  std::string_view found = name;
  std::size_t place = Find(found);
  std::string resolved;
  if (place == kNowhere) {
    place = FindResolved(name, resolved, why);
    found = resolved;
  }
  if (place != kNowhere) {
    why = Failure();
    info = InfoOf(place);
    // A name that is a file and a folder both ("a" and "a/b") is the folder, as its
    // folder's listing gives it, so that a walk reaches what lies in it; opening it opens
    // the file.
    if (!found.empty() && found.back() == '/') {
      found.remove_suffix(1);
    }
    if (IsFolder(found)) {
      info.size = 0;
      info.folder = true;
    }
    return true;
  }
  if (why.cause == Cause::kFolder) {
    why = Failure();
    info = EntryInfo();
    info.folder = true;
    return true;
  }
  return false;
}

std::unique_ptr<IFolder> ArchiveFS::OpenFolder(const char* name, Failure& why) {
  if (name == nullptr) {
    why = Cause::kInvalid;
    return nullptr;
  }
  std::string resolved;
  const std::size_t place = FindResolved(name, resolved, why);
  if (why.cause != Cause::kFolder) {
    if (place != kNowhere || ((why.cause == Cause::kNoEntry || why.cause == Cause::kDamaged) &&
                              Find(resolved) != kNowhere)) {
      why = Cause::kThroughFile; // a file, where a folder was asked for
    }
    return nullptr;
  }
  ListedFolder::Names names;
  if (!List(resolved, names)) {
    why = Cause::kNoEntry;
    return nullptr;
  }
  why = Failure();
  return std::make_unique<ListedFolder>(std::move(names));
}

bool ArchiveFS::ListIndex(const NameIndex& index, std::string_view folder,
                          ListedFolder::Names& names) const {
  std::vector<NameIndex::Child> children;
  if (!index.List(folder, children)) {
    return false;
  }
  names.reserve(children.size());
  for (const NameIndex::Child& child : children) {
    EntryInfo info;
    if (child.place != NameIndex::kNowhere) {
      info = InfoOf(child.place);
    }
    if (child.folder) {
      info.size = 0;
      info.folder = true;
    }
    names.emplace_back(child.name, info);
  }
  return true;
}

// A name not stored as it is asked is resolved as a folder's file system resolves it, and
// looked up again: "./a", "/a", "b/../a" and "a//b" find what "a" and "a/b" find.
std::size_t ArchiveFS::FindResolved(std::string_view name, std::string& resolved,
                                    Failure& why) const {
  why = ResolveName(name, resolved);
  if (why) {
    return kNowhere; // above the root, or (on Windows) a device's name
  }
  if constexpr (platform::kBackslashSeparates) {
    std::replace(resolved.begin(), resolved.end(), '\\', '/');
  }
  const bool names_folder = resolved.empty() || resolved.back() == '/';
  if (!names_folder && resolved != name) {
    const std::size_t place = Find(resolved);
    if (place != kNowhere) {
      return place;
    }
  }
  if (names_folder && !resolved.empty()) {
    resolved.pop_back();
  }
  if (IsFolder(resolved)) {
    why = Cause::kFolder;
  } else if ((names_folder && !resolved.empty() && Find(resolved) != kNowhere) ||
             RunsThroughFile(resolved)) {
    why = Cause::kThroughFile; // a file, or a name inside one: as a folder's system answers
  } else if (DirectoryDamaged()) {
    why = Cause::kDamaged; // the name may be among the entries lost
  } else {
    why = Cause::kNoEntry;
  }
  return kNowhere;
}

bool ArchiveFS::RunsThroughFile(std::string_view name) const {
  for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    const std::string_view folder = name.substr(0, slash);
    if (!IsFolder(folder)) {
      return Find(folder) != kNowhere;
    }
  }
  return false;
}

void ArchiveFS::Finish(std::uint64_t serial, const SharedBytes& bytes, Failure why,
                       std::string_view name, std::size_t place) {
  // The waiters get their answer even when keeping the bytes fails for want of memory; the
  // failure then leaves this open, as it would have without them.
  std::exception_ptr failure;
  bool waited = false;
  {
    const std::lock_guard<std::mutex> lock(cache_mutex_);
    if (bytes != nullptr) {
      try {
        StoreCached(name, place, bytes);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    const auto decoding =
        std::find_if(decodings_.begin(), decodings_.end(),
                     [&](const Decoding& candidate) { return candidate.serial == serial; });
    waited = decoding->waiting != 0;
    if (waited) {
      decoding->done = true;
      decoding->bytes = bytes; // the last waiter removes it
      decoding->why = why;
    } else {
      decodings_.erase(decoding);
    }
  }
  if (waited) {
    decoded_.notify_all();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

namespace {

// The bytes a file still holds, or null (and the mark of them is gone).
template <typename Held, typename Key> SharedBytes StillHeld(Held& held, const Key& key) {
  const auto found = held.find(key);
  if (found == held.end()) {
    return nullptr;
  }
  SharedBytes bytes = found->second.lock();
  if (bytes == nullptr) {
    held.erase(found);
  }
  return bytes;
}

} // namespace

SharedBytes ArchiveFS::FindCached(std::string_view name, std::size_t place) const {
  if (IsStoredName(place, name)) {
    if (const SharedBytes* bytes = cached_entries_.Find(place)) {
      return *bytes;
    }
    return held_entries_.empty() ? nullptr : StillHeld(held_entries_, place);
  }
  const std::string key(name);
  const auto found = cached_names_.find(key);
  if (found != cached_names_.end()) {
    return found->second;
  }
  return held_names_.empty() ? nullptr : StillHeld(held_names_, key);
}

void ArchiveFS::StoreCached(std::string_view name, std::size_t place, const SharedBytes& bytes) {
  const bool big = bytes->length >= kHeldWhileOpen;
  if (IsStoredName(place, name)) {
    if (big) {
      held_entries_[place] = bytes;
    } else {
      cached_entries_.Store(place, bytes);
    }
  } else if (big) {
    held_names_[std::string(name)] = bytes;
  } else {
    cached_names_.try_emplace(std::string(name), bytes);
  }
}

} // namespace zelfs
