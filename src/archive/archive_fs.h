// What every archive's file system shares, whatever its format: names resolved as a folder
// resolves them, the reasons a name finds nothing, a cache of whole entries that never
// shrinks, and single-flight decoding among a host's threads. A format brings what differs
// (its directory, how names find entries, how an entry is decoded) through the few virtual
// operations below.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/entry_cache.h"
#include "archive/name_index.h"
#include "archive/shared_bytes.h"
#include "boundary/file_system.h"

namespace zelfs {

class ArchiveFS : public IFileSystem {
public:
  // A place no entry has.
  static constexpr std::size_t kNowhere = ~std::size_t{0};

  // The entry called name, decoded whole the first time and served from the cache after
  // that; mode is ignored (archives are read-only). A name no entry is stored under is
  // resolved as a folder resolves it ("./a", "/a", "b/../a", "a//b") and looked up again.
  // Null for a name above the root (kOutsideRoot), a folder of the archive (kFolder), a
  // name that runs through a file ("a.txt/b", "a.txt/": kThroughFile), a name not found
  // in a directory damaged before its end (kDamaged), any other name not found (kNoEntry), and an
  // entry the format refuses; no failure touches the cache, so a later open tries the archive
  // again. Any number of threads may open files at once: no lock is held while an entry is decoded,
  // different entries decode in parallel, and an entry asked for by several threads at once is
  // decoded once, for all of them.
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode, Failure& why) final;
  using IFileSystem::OpenFile;
  // Answered from the directory: no entry is read or decoded.
  bool Stat(const char* name, EntryInfo& info, Failure& why) final;
  std::unique_ptr<IFolder> OpenFolder(const char* name, Failure& why) final;

protected:
  // The place of the entry that name finds (a number that tells it apart from the
  // archive's other entries), or kNowhere. Names compare as the format compares them.
  virtual std::size_t Find(std::string_view name) const = 0;
  // Whether the entry at place is stored under name, byte for byte: a name asked for
  // exactly so is cached by the entry's place, costing no copy of the name.
  virtual bool IsStoredName(std::size_t place, std::string_view name) const = 0;
  // Whether name (without a '/' at its end; empty for the root) is a folder of the archive.
  virtual bool IsFolder(std::string_view name) const = 0;
  // Whether a folder of name, on the way to its last component, is a file and no folder.
  // By default each such folder is looked up in turn, until one is neither: a format whose
  // names may be deep walks its own tree instead.
  virtual bool RunsThroughFile(std::string_view name) const;
  // What the directory records of the entry at place (a file's size, a time).
  virtual EntryInfo InfoOf(std::size_t place) const = 0;
  // The names in folder (without a '/' at its end; empty for the root), with their infos;
  // false when it is no folder. Each name once, reachable as folder + '/' + name.
  virtual bool List(std::string_view folder, ListedFolder::Names& names) const = 0;
  // List's answer for a format whose names index holds them.
  bool ListIndex(const NameIndex& index, std::string_view folder, ListedFolder::Names& names) const;

  // Whether the directory was damaged or cut before its end: a name not found may then be
  // among the entries lost.
  virtual bool DirectoryDamaged() const { return false; }
  // The entry at place, decoded whole and accepted by the format's rule; or null, and why.
  // Called outside any lock, by any number of threads at once.
  virtual SharedBytes Decode(std::size_t place, Failure& why) = 0;
  // For a format whose entry at place is stored as it is (nothing to decode, no checksum to
  // hold it to): a file that reads it from the archive as it is read, neither decoded nor
  // cached; or null and why (kDamaged: its bytes lie past the end of the archive). Null
  // with no reason (the default) sends the entry through Decode and the cache.
  virtual std::unique_ptr<IFile> OpenInPlace(std::size_t /*place*/, Failure& /*why*/) {
    return nullptr;
  }

private:
  // The place of the entry that name finds once resolved (resolved holds it), or kNowhere,
  // and why.
  std::size_t FindResolved(std::string_view name, std::string& resolved, Failure& why) const;
  // The cached bytes of name (found at place), or null. Under cache_mutex_.
  SharedBytes FindCached(std::string_view name, std::size_t place) const;
  // Keeps bytes under name (found at place), unless name is cached already. Under
  // cache_mutex_.
  void StoreCached(std::string_view name, std::size_t place, const SharedBytes& bytes);
  // Ends the decoding numbered serial: caches what it gave (null when refused, for the
  // reason why) and hands it to every thread that waited for it.
  void Finish(std::uint64_t serial, const SharedBytes& bytes, Failure why, std::string_view name,
              std::size_t place);

  // The cache, never evicted, keyed by the exact bytes of the name asked for. Lookups may
  // follow another rule (case-insensitive on Windows), so there two names differing only
  // in case are cached separately with the same bytes. A name spelt exactly as the entry
  // it finds is kept by that entry's place, which costs no copy of the name; any other
  // spelling is kept by the name itself.
  alignas(64) EntryCache cached_entries_;
  std::unordered_map<std::string, SharedBytes> cached_names_;
  // An entry of at least kHeldWhileOpen bytes is kept only while a file holds it; a later
  // open decodes it again. A game streams its music and films once each, and would
  // otherwise hold every one it played until the archive closes.
  static constexpr std::uint32_t kHeldWhileOpen = std::uint32_t{8} << 20;
  mutable std::unordered_map<std::size_t, std::weak_ptr<const EntryBytes>> held_entries_;
  mutable std::unordered_map<std::string, std::weak_ptr<const EntryBytes>> held_names_;
  // Guards the cache and the decodings under way: never held while an entry is decoded.
  alignas(64) mutable std::mutex cache_mutex_;
  // An entry being decoded now (done, it waits for its last waiter to take the answer).
  // Few at a time, as many as threads: a vector, whose room is reused.
  struct Decoding {
    std::uint64_t serial;
    std::size_t place;
    bool done = false;
    int waiting = 0;
    SharedBytes bytes;
    Failure why; // when bytes is null
  };
  std::vector<Decoding> decodings_;
  std::uint64_t decodings_started_ = 0;
  // Signalled when a decoding that threads wait for is done.
  std::condition_variable decoded_;
};

} // namespace zelfs
