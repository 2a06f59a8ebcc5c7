// The archive's central directory, read once in large sequential pieces into a compact
// index: what each record says about its entry, with the name it is looked up by beside it
// (one cache line, usually, for both), and a hash table of those names.
//
// The walk and the lookup follow minizip's own exactly (the records it visits, the values
// it takes from them, the names it can find), so that an archive's entries are the same
// whichever of the two reads them; minizip still decides what is an archive at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/name_index.h"
#include "archive/sip_hash.h"
#include "archive/zip/archive_io.h"

namespace zelfs {

// One central directory record, as far as reading its entry needs. Offsets and sizes are
// the 64-bit ones where a zip64 field gave them. In the directory, its lookup key follows
// it (see CentralDirectory::KeyOf).
struct alignas(8) DirectoryEntry {
  // The offset of the local header, as recorded; one past kMostOffset is kept as kMostOffset,
  // past the end of any file there is, where reading it fails as it would have.
  static constexpr std::uint64_t kMostOffset = (std::uint64_t{1} << 48) - 1;
  std::uint64_t local_header : 48;
  // The disk (part of a split archive) the local header lies on, as recorded (minizip never
  // takes it from a zip64 field, nor does this); only a split archive's reading heeds it.
  std::uint64_t disk : 16;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t crc = 0;
  // When it was last modified: DOS's date and time, or (unix_time) the seconds since 1970
  // UTC of Info-ZIP's extended timestamp.
  std::uint32_t modified = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t name_size = 0; // the stored name's length, which the local header must repeat
  std::uint8_t key_size = 0;
  bool findable : 1; // whether any name can be looked up to find this entry
  bool unix_time : 1;

  DirectoryEntry() : local_header(0), disk(0), findable(false), unix_time(false) {}
};
static_assert(sizeof(DirectoryEntry) == 40, "a record's facts in five words");

class CentralDirectory {
public:
  // A lookup compares its name with a record's first this many bytes, taken as a C string,
  // and a name this long or longer is never looked up.
  static constexpr std::size_t kMaxName = 256;

  // Walks the records from the one at first (an offset in the file), as minizip walks them
  // after opening the archive: claimed of them (the end record's count), or while they can
  // be read when the count is 0 or 0xffff; the walk also ends at the first record that
  // cannot be read whole. Then indexes their names; when two entries share a name, the
  // first in the directory is the one found.
  CentralDirectory(ArchiveIo& io, std::uint64_t first, std::uint64_t claimed);
  CentralDirectory(const CentralDirectory&) = delete;
  CentralDirectory& operator=(const CentralDirectory&) = delete;

  // The entry a lookup of name finds, or null. Names compare as minizip's default
  // comparison does: exactly, or ignoring ASCII case on Windows. A name no entry is stored
  // under may still find one by another spelling of its name (see AddOtherNames): the
  // stored names always win, and among the others the first entry of a name.
  const DirectoryEntry* Find(std::string_view name) const;

  // Whether name (without a '/' at its end; empty for the root) is a folder of the archive:
  // a directory entry's name without its '/', or a folder of some entry's name. Compared as
  // names are found. The folders are gathered the first time this is asked, from any
  // thread.
  bool IsFolder(std::string_view name) const;

  // Whether the walk ended before the records the end record counts: the directory is
  // damaged or cut there, and a name not found may be among the records that were lost.
  bool damaged() const { return damaged_; }

  // When the entry was last modified, in seconds since 1970 UTC: its extended timestamp
  // where it has one, else its DOS time taken as the host's local time; -1 for none.
  static std::int64_t Modified(const DirectoryEntry& entry);

  // Every record walked, in directory order (made on request).
  std::vector<const DirectoryEntry*> Entries() const;
  // Calls visit(entry) for each record walked, in directory order.
  template <typename Visit> void ForEach(Visit visit) const {
    for (std::size_t place = 0; place < words_;
         place += kEntryWords + (At(place).key_size + 7) / 8) {
      visit(At(place));
    }
  }
  std::size_t size() const { return count_; } // how many records were walked
  // A number that tells entry apart from the directory's other entries.
  std::size_t PlaceOf(const DirectoryEntry& entry) const {
    return static_cast<std::size_t>(reinterpret_cast<const Word*>(&entry) - records_.get());
  }
  // The entry at place (a number PlaceOf gave).
  const DirectoryEntry& EntryAt(std::size_t place) const { return At(place); }
  // The bytes a lookup compares for entry (empty when it is not findable).
  static std::string_view KeyOf(const DirectoryEntry& entry) {
    return {reinterpret_cast<const char*>(&entry + 1), entry.key_size};
  }

private:
  // The records are kept in words: each entry, then its key, padded to a whole word.
  using Word = std::uint64_t;
  static constexpr std::size_t kEntryWords = sizeof(DirectoryEntry) / sizeof(Word);
  static_assert(sizeof(DirectoryEntry) % sizeof(Word) == 0, "entries fill whole words");

  void Walk(ArchiveIo& io, std::uint64_t first, std::uint64_t claimed);
  // Another spelling that finds the entry at place, from its record's stored name and extra
  // fields: the UTF-8 name of an Info-ZIP Unicode Path field whose CRC-32 matches the
  // stored name. (The extra fields' extended timestamp, too, is taken here.) (A name in the DOS
  // code page is found through its reading as code page 437 when it is looked up, see
  // FindOtherSpelling.)
  void AddOtherNames(std::string_view stored, const std::uint8_t* extra, std::size_t extra_size,
                     std::size_t place);
  void AddOtherName(std::string_view name, std::size_t place);
  // The entry stored under name, or null.
  const DirectoryEntry* FindStored(std::string_view name) const;
  // The entry a name finds by another spelling than its stored name, or null.
  const DirectoryEntry* FindOtherSpelling(std::string_view name) const;
  // Room for capacity words of records (and a few spare bytes after them).
  void Reserve(std::size_t capacity);
  // An empty table for places up to most_place, with room for count entries.
  void MakeTable(std::size_t count, std::size_t most_place);
  // Adds the entry at place, found by key, to the table, unless an earlier entry has its
  // key. Entries are placed a few inserts later, in order (FlushInserts places the rest):
  // the slot a name hashes to is fetched when it is hashed, and by the time it is written
  // it has arrived, where a large table would otherwise miss the cache on every insert.
  void Insert(std::size_t place, std::string_view key);
  void FlushInserts();
  void Place(std::size_t place, std::uint64_t hash);
  // The bits of a slot that hold part of hash (see MakeTable).
  std::uint32_t Tag(std::uint64_t hash) const;
  const DirectoryEntry& At(std::size_t place) const {
    return *reinterpret_cast<const DirectoryEntry*>(records_.get() + place);
  }

  struct FreeSlots {
    void operator()(std::uint32_t* slots) const { std::free(slots); }
  };
  struct FreeWords {
    void operator()(Word* words) const { std::free(words); }
  };

  // Names are hashed with a key of the directory's own, so that the cost of the table does
  // not depend on names an archive's author chose.
  struct KeyedHash {
    SipKey key;
    std::uint64_t Of(std::string_view name) const;
    std::size_t operator()(const std::string& name) const {
      return static_cast<std::size_t>(Of(name));
    }
  };

  KeyedHash hash_;
  std::unique_ptr<Word[], FreeWords> records_;
  std::size_t words_ = 0;
  std::size_t capacity_ = 0; // in words
  // Open addressing with linear probing, at most half full: each slot holds an entry's
  // place plus one (and a few bits of the name's hash), or 0 when empty.
  std::unique_ptr<std::uint32_t[], FreeSlots> slots_;
  std::size_t mask_ = 0;
  std::uint32_t tag_mask_ = 0;
  std::size_t most_place_ = 0; // the largest place the table's slots can hold
  static constexpr std::size_t kInsertLag = 8;
  struct Pending {
    std::size_t place;
    std::uint64_t hash;
  };
  Pending pending_[kInsertLag] = {};
  std::size_t inserts_ = 0; // made since the last FlushInserts
  // The other spellings (few archives have any), as lookups compare them -> place.
  std::unordered_map<std::string, std::size_t, KeyedHash> other_names_;
  bool damaged_ = false;
  std::size_t count_ = 0;
  // The folders (see IsFolder), each once under its parent; gathered once, on request.
  mutable std::once_flag folders_gathered_;
  mutable NameIndex folders_;
};

} // namespace zelfs
