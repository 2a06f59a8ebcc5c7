#include "archive/zip/central_directory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "archive/little_endian.h"
#include "archive/name_fold.h"
#include "archive/zip/entry_rule.h"
#include "platform/platform.h"
#include "text/cp437.h"

namespace zelfs {
namespace {

constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::size_t kRecordSize = 46;
constexpr std::uint16_t kZip64Field = 0x0001;
// General-purpose flag bit 11: the name and comment are UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint32_t kSizeInZip64Field = 0xffffffff;
// A count that minizip does not take as one: it reads records until one cannot be read.
constexpr std::uint64_t kUncountedEntries = 0xffff;

// Buffers that names are copied from and to end with this many spare bytes, so that names
// can be copied in whole blocks.
constexpr std::size_t kSlack = 32;

// Copies count bytes in whole blocks: up to kSlack - 1 bytes past count are read at from
// and written at to, and must be there. Most names take one block.
void CopyWords(char* to, const char* from, std::size_t count) {
  for (std::size_t i = 0; i < count; i += kSlack) {
    std::memcpy(to + i, from + i, kSlack);
  }
}

// The directory read front to back in large pieces: each record comes from memory, and the
// file is read about once, in a few large reads, however many records there are.
class DirectoryReader {
public:
  DirectoryReader(ArchiveIo& io, std::uint64_t first) : io_(io) {
    const std::uint64_t rest = first < io.size() ? io.size() - first : 0;
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(rest, kPiece));
    piece_.reset(new std::uint8_t[capacity_ + kSlack]);
  }

  // The count bytes at offset at, or null when the file does not hold them all. Valid until
  // the next call.
  const std::uint8_t* Get(std::uint64_t at, std::size_t count) {
    const std::uint64_t offset = at - start_; // past any piece when at is before it
    if (offset < length_ && length_ - offset >= count) {
      return piece_.get() + offset;
    }
    if (at >= io_.size() || io_.size() - at < count) {
      return nullptr;
    }
    if (count > capacity_) { // a long field near a small piece's end
      capacity_ = count;
      piece_.reset(new std::uint8_t[capacity_ + kSlack]);
    }
    start_ = at;
    length_ = io_.ReadAt(piece_.get(), std::min<std::uint64_t>(capacity_, io_.size() - at), at);
    return length_ >= count ? piece_.get() : nullptr;
  }

private:
  static constexpr std::size_t kPiece = 1 << 20;

  ArchiveIo& io_;
  std::unique_ptr<std::uint8_t[]> piece_;
  std::size_t capacity_ = 0;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// Little-endian fields read as minizip reads them: a byte at a time, where a byte past the
// end of the file is not an error (minizip takes end-of-file for success) but reads as the
// field's previous byte, or 0 for its first, and does not move the position.
class FieldStream {
public:
  FieldStream(DirectoryReader& reader, std::uint64_t at) : reader_(reader), at_(at) {}

  std::uint64_t Field(std::size_t size) {
    std::uint64_t value = 0;
    if (const std::uint8_t* bytes = reader_.Get(at_, size)) { // all in the file: the usual case
      for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
      }
      at_ += size;
      return value;
    }
    std::uint64_t byte = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (const std::uint8_t* real = reader_.Get(at_, 1)) {
        byte = *real;
        ++at_;
      }
      value |= byte << (8 * i);
    }
    return value;
  }
  std::uint16_t Field16() { return static_cast<std::uint16_t>(Field(2)); }

  // A record's fixed part, read field by field as minizip reads it: straight from the
  // file's bytes when they are all there, else made up in copy.
  const std::uint8_t* Fixed(std::uint8_t (&copy)[kRecordSize]) {
    if (const std::uint8_t* bytes = reader_.Get(at_, kRecordSize)) {
      at_ += kRecordSize;
      return bytes;
    }
    // Signature, two versions, flags, method, time and date, CRC-32, two sizes, three
    // lengths, disk, internal and external attributes, local header offset.
    static constexpr std::uint8_t kFields[] = {4, 2, 2, 2, 2, 4, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4};
    std::uint8_t* into = copy;
    for (const std::uint8_t size : kFields) {
      const std::uint64_t value = Field(size);
      for (std::uint8_t i = 0; i < size; ++i) {
        *into++ = static_cast<std::uint8_t>(value >> (8 * i));
      }
    }
    return copy;
  }

  // count bytes that must all be in the file (a block read, which is an error when short),
  // or null.
  const std::uint8_t* Block(std::size_t count) {
    const std::uint8_t* bytes = reader_.Get(at_, count);
    if (bytes != nullptr) {
      at_ += count;
    }
    return bytes;
  }
  void Skip(std::uint64_t count) { at_ += count; }

private:
  DirectoryReader& reader_;
  std::uint64_t at_;
};

// Reads the record at `at` as minizip does when it looks a name up: the fixed part, the
// name's first kMaxName bytes, and the zip64 field among the extra fields. minizip reads
// the extra fields as a stream: a zip64 field's reading moves on by the values it takes,
// whatever size the field declares, and later fields are read from there. False when the
// signature is wrong or the name's bytes are not all in the file. name is set to the
// lookup key: in the reader's piece, or copied into key (kMaxName + kSlack bytes) when reading the
// extra fields may replace the piece; valid until the next read either way.
bool ReadRecord(DirectoryReader& reader, std::uint64_t at, DirectoryEntry& entry,
                std::uint16_t sizes[3], char* key, std::string_view& name,
                std::uint32_t& dos_time) {
  FieldStream in(reader, at);
  std::uint8_t copy[kRecordSize];
  const std::uint8_t* record = in.Fixed(copy);
  if (Get32(record) != kRecordSignature) {
    return false;
  }
  entry.flags = Get16(record + 8);
  entry.method = Get16(record + 10);
  dos_time = Get32(record + 12); // the time in the low half, the date in the high
  entry.crc = Get32(record + 16);
  entry.compressed_size = Get32(record + 20);
  entry.uncompressed_size = Get32(record + 24);
  sizes[0] = Get16(record + 28); // name
  sizes[1] = Get16(record + 30); // extra fields
  sizes[2] = Get16(record + 32); // comment
  entry.disk = Get16(record + 34);
  std::uint64_t local_header = Get32(record + 42);
  entry.name_size = sizes[0];

  const std::size_t name_read = std::min<std::size_t>(sizes[0], CentralDirectory::kMaxName);
  entry.findable = true;
  name = {};
  if (name_read != 0) {
    const std::uint8_t* bytes = in.Block(name_read);
    if (bytes == nullptr) {
      return false;
    }
    const void* end = std::memchr(bytes, 0, name_read);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes)
                       : name_read;
    // Without a NUL in its first kMaxName bytes, a long name matches nothing that can be
    // looked up.
    entry.findable = length < CentralDirectory::kMaxName;
    if (entry.findable) {
      name = std::string_view(reinterpret_cast<const char*>(bytes), length);
    }
  }

  if (sizes[1] == 0) {
    entry.local_header = local_header;
    return true;
  }
  if (!name.empty()) {
    CopyWords(key, name.data(), name.size()); // the piece may be replaced below
    name = std::string_view(key, name.size());
  }
  in.Skip(sizes[0] - name_read);
  for (std::uint32_t seen = 0; seen < sizes[1];) {
    const std::uint16_t id = in.Field16();
    const std::uint16_t size = in.Field16();
    if (id == kZip64Field) {
      for (std::uint64_t* value :
           {&entry.uncompressed_size, &entry.compressed_size, &local_header}) {
        if (*value == kSizeInZip64Field) {
          *value = in.Field(8);
        }
      }
    } else {
      in.Skip(size);
    }
    seen += 4 + size;
  }
  entry.local_header = std::min(local_header, DirectoryEntry::kMostOffset);
  return true;
}

} // namespace

std::uint64_t CentralDirectory::KeyedHash::Of(std::string_view name) const {
  return SipHash<1, 3>(key, name, FoldNameWord);
}

CentralDirectory::CentralDirectory(ArchiveIo& io, std::uint64_t first, std::uint64_t claimed)
    : hash_{NewSipKey()}, other_names_(0, hash_) {
  // Room for the records and the table at once where the count can be believed: no more
  // records fit in the file than records of kRecordSize bytes, and their keys are among
  // the bytes they take. Then each record is indexed as it is read.
  const std::uint64_t rest = first < io.size() ? io.size() - first : 0;
  const bool counted = claimed != 0 && claimed != kUncountedEntries;
  const std::uint64_t expected = counted ? std::min(claimed, rest / kRecordSize + 1) : 0;
  // Each record takes kEntryWords and its key rounded up to a word, and each record read
  // takes kRecordSize bytes of the file and its key's: at most kMore bytes more per record
  // than the bytes they are read from. Memory reserved and never written costs nothing
  // where memory is virtual, but a 32-bit address space is small.
  constexpr std::uint64_t kMore = sizeof(DirectoryEntry) + sizeof(Word) - 1 - kRecordSize;
  const std::uint64_t most_words = (expected * kMore + rest + kRecordSize) / sizeof(Word) + 1;
  constexpr std::uint64_t kMostReserved =
      (sizeof(void*) >= 8 ? std::uint64_t{1} << 30 : std::uint64_t{64} << 20) / sizeof(Word);
  Reserve(static_cast<std::size_t>(std::min(most_words, kMostReserved)));
  if (counted && most_words < std::numeric_limits<std::uint32_t>::max()) {
    MakeTable(static_cast<std::size_t>(expected), static_cast<std::size_t>(most_words));
  }
  Walk(io, first, claimed);
  FlushInserts();
  if (slots_ == nullptr) {
    std::size_t count = 0;
    for (std::size_t place = 0; place < words_;
         place += kEntryWords + (At(place).key_size + 7) / 8) {
      ++count;
    }
    MakeTable(count, words_);
    for (std::size_t place = 0; place < words_;
         place += kEntryWords + (At(place).key_size + 7) / 8) {
      if (At(place).findable) {
        Insert(place, KeyOf(At(place)));
      }
    }
    FlushInserts();
  }
}

void CentralDirectory::Walk(ArchiveIo& io, std::uint64_t first, std::uint64_t claimed) {
  DirectoryReader reader(io, first);
  std::uint64_t at = first;
  // The walk ends after the claimed number of records, unless there is no claim.
  const std::uint64_t last = claimed != kUncountedEntries ? claimed - 1 : ~std::uint64_t{0};
  // Room that a record and its key may take, in words.
  constexpr std::size_t kMostRecord = kEntryWords + (kMaxName + 7) / 8;
  for (std::uint64_t number = 0;; ++number) {
    if (capacity_ - words_ < kMostRecord) {
      if (words_ > std::numeric_limits<std::uint32_t>::max() - kMostRecord) {
        damaged_ = true; // more than 32 GiB of records: more than any memory could index
        break;
      }
      Reserve(std::max<std::size_t>(capacity_ * 2, 4096));
    }
    const std::size_t place = words_;
    auto& entry = *new (records_.get() + place) DirectoryEntry;
    std::uint16_t sizes[3];
    char key[kMaxName + kSlack];
    std::string_view name;
    std::uint32_t dos_time = 0;
    if (!ReadRecord(reader, at, entry, sizes, key, name, dos_time)) {
      damaged_ = claimed != 0 && claimed != kUncountedEntries;
      break;
    }
    entry.key_size = static_cast<std::uint8_t>(name.size());
    CopyWords(reinterpret_cast<char*>(&entry + 1), name.data(), name.size());
    words_ = place + kEntryWords + (name.size() + 7) / 8;
    entry.modified = dos_time;
    ++count_;
    if (sizes[1] != 0) {
      const std::size_t both = std::size_t{sizes[0]} + sizes[1];
      if (const std::uint8_t* bytes = reader.Get(at + kRecordSize, both)) {
        AddOtherNames({reinterpret_cast<const char*>(bytes), sizes[0]}, bytes + sizes[0], sizes[1],
                      place);
      }
    }
    if (slots_ != nullptr && entry.findable) {
      if (place > most_place_) {
        slots_.reset(); // cannot happen (see the constructor); the table is made afresh
        inserts_ = 0;
      } else {
        Insert(place, name);
      }
    }
    if (number == last) {
      break;
    }
    at += kRecordSize + sizes[0] + sizes[1] + sizes[2];
  }
}

void CentralDirectory::AddOtherNames(std::string_view stored, const std::uint8_t* extra,
                                     std::size_t extra_size, std::size_t place) {
  // Info-ZIP's Unicode Path field: version 1, the CRC-32 of the stored name, the name in
  // UTF-8. A field whose CRC-32 does not match was written for another name: it is ignored.
  constexpr std::uint16_t kUnicodePath = 0x7075;
  // And Info-ZIP's extended timestamp: flags, then (bit 0) the modification time in UTC.
  constexpr std::uint16_t kExtendedTimestamp = 0x5455;
  bool named = false; // by the first Unicode Path field that matches
  for (std::size_t at = 0; at + 4 <= extra_size;) {
    const std::uint16_t id = Get16(extra + at);
    const std::size_t size = Get16(extra + at + 2);
    if (size > extra_size - at - 4) {
      break;
    }
    const std::uint8_t* data = extra + at + 4;
    if (id == kUnicodePath && !named && size >= 5 && data[0] == 1 &&
        Get32(data + 1) ==
            Crc32(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())) {
      AddOtherName({reinterpret_cast<const char*>(data + 5), size - 5}, place);
      named = true;
    } else if (id == kExtendedTimestamp && size >= 5 && (data[0] & 1) != 0) {
      auto& entry = *reinterpret_cast<DirectoryEntry*>(records_.get() + place);
      entry.modified = Get32(data + 1);
      entry.unix_time = true;
    }
    at += 4 + size;
  }
}

void CentralDirectory::AddOtherName(std::string_view name, std::size_t place) {
  const std::string_view spelt = name.substr(0, name.find('\0'));
  if (spelt.empty() || spelt.size() >= kMaxName || spelt == KeyOf(At(place))) {
    return; // no name at all, never looked up, or the stored name itself
  }
  other_names_.try_emplace(FoldedName(spelt), place);
}

void CentralDirectory::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) {
    return;
  }
  constexpr std::size_t kSlackWords = kSlack / sizeof(Word);
  // Large pages where the system has them: records are written front to back, and a large
  // directory would otherwise cost a page fault per 4 KiB.
  std::unique_ptr<Word[], FreeWords> records(
      static_cast<Word*>(platform::AllocateBuffer((capacity + kSlackWords) * sizeof(Word))));
  if (records == nullptr) {
    throw std::bad_alloc();
  }
  if (words_ != 0) {
    std::memcpy(records.get(), records_.get(), words_ * sizeof(Word));
  }
  records_ = std::move(records);
  capacity_ = capacity;
}

bool CentralDirectory::IsFolder(std::string_view name) const {
  std::call_once(folders_gathered_, [&] {
    for (std::size_t place = 0; place < words_;
         place += kEntryWords + (At(place).key_size + 7) / 8) {
      folders_.AddFoldersOf(KeyOf(At(place)));
    }
    for (const auto& other : other_names_) {
      folders_.AddFoldersOf(other.first);
    }
  });
  return folders_.IsFolder(name);
}

std::int64_t CentralDirectory::Modified(const DirectoryEntry& entry) {
  const std::uint32_t time = entry.modified;
  if (entry.unix_time) {
    return static_cast<std::int32_t>(time); // signed seconds, as Info-ZIP writes them
  }
  // DOS's date and time, in the local time of whoever wrote them: read as the host's local
  // time, as unzip reads them.
  const unsigned date = time >> 16;
  const unsigned clock = time & 0xFFFF;
  const unsigned month = (date >> 5) & 15;
  const unsigned day = date & 31;
  if (month < 1 || month > 12 || day < 1) {
    return -1;
  }
  return platform::LocalTimeToUnix(1980 + static_cast<int>(date >> 9), static_cast<int>(month),
                                   static_cast<int>(day), static_cast<int>(clock >> 11),
                                   static_cast<int>((clock >> 5) & 63),
                                   static_cast<int>((clock & 31) * 2));
}

std::vector<const DirectoryEntry*> CentralDirectory::Entries() const {
  std::vector<const DirectoryEntry*> entries;
  entries.reserve(count_);
  ForEach([&](const DirectoryEntry& entry) { entries.push_back(&entry); });
  return entries;
}

void CentralDirectory::MakeTable(std::size_t count, std::size_t most_place) {
  std::size_t capacity = 16;
  while (capacity < count * 2) {
    capacity *= 2;
  }
  // Zeroed pages that are never written cost no memory.
  slots_.reset(static_cast<std::uint32_t*>(std::calloc(capacity, sizeof(std::uint32_t))));
  if (slots_ == nullptr) {
    throw std::bad_alloc();
  }
  mask_ = capacity - 1;
  most_place_ = most_place;
  // A slot holds an entry's place plus one in its low bits, and the bits it leaves free
  // hold the top of the name's hash: most slots of other names are passed over on those
  // bits alone, without a look at their entries.
  int place_bits = 1;
  while (place_bits < 32 && (std::uint64_t{1} << place_bits) <= most_place + 1) {
    ++place_bits;
  }
  tag_mask_ = place_bits >= 32 ? 0 : ~std::uint32_t{0} << place_bits;
}

std::uint32_t CentralDirectory::Tag(std::uint64_t hash) const {
  return static_cast<std::uint32_t>(hash >> 32) & tag_mask_;
}

void CentralDirectory::Insert(std::size_t place, std::string_view key) {
  const std::uint64_t hash = hash_.Of(key);
#if defined(__GNUC__)
  __builtin_prefetch(&slots_[hash & mask_], 1);
#endif
  Pending& next = pending_[inserts_ % kInsertLag];
  if (inserts_ >= kInsertLag) {
    Place(next.place, next.hash); // the oldest, whose slot has had time to arrive
  }
  next = {place, hash};
  ++inserts_;
}

void CentralDirectory::FlushInserts() {
  for (std::size_t i = inserts_ > kInsertLag ? inserts_ - kInsertLag : 0; i < inserts_; ++i) {
    Place(pending_[i % kInsertLag].place, pending_[i % kInsertLag].hash);
  }
  inserts_ = 0;
}

void CentralDirectory::Place(std::size_t place, std::uint64_t hash) {
  const std::string_view key = KeyOf(At(place));
  const std::uint32_t tag = Tag(hash);
  for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) {
      slots_[slot] = tag | static_cast<std::uint32_t>(place + 1);
      return;
    }
    if ((held & tag_mask_) == tag && SameName(KeyOf(At((held & ~tag_mask_) - 1)), key)) {
      return; // the first entry of a name is the one found
    }
  }
}

const DirectoryEntry* CentralDirectory::Find(std::string_view name) const {
  const DirectoryEntry* stored = FindStored(name);
  return stored != nullptr ? stored : FindOtherSpelling(name);
}

const DirectoryEntry* CentralDirectory::FindStored(std::string_view name) const {
  if (name.size() >= kMaxName) {
    return nullptr;
  }
  const std::uint64_t hash = hash_.Of(name);
  const std::uint32_t tag = Tag(hash);
  for (std::size_t slot = hash & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
    const std::uint32_t held = slots_[slot];
    if ((held & tag_mask_) == tag) {
      const DirectoryEntry& entry = At((held & ~tag_mask_) - 1);
      if (SameName(KeyOf(entry), name)) {
        return &entry;
      }
    }
  }
  return nullptr;
}

const DirectoryEntry* CentralDirectory::FindOtherSpelling(std::string_view name) const {
  const DirectoryEntry* found = nullptr;
  if (!other_names_.empty()) {
    const auto other = other_names_.find(FoldedName(name));
    found = other != other_names_.end() ? &At(other->second) : nullptr;
  }
  // A name stored in the DOS code page, without the UTF-8 flag, and not UTF-8 (which many
  // writers that never set the flag write): found by its reading as code page 437.
  if (const auto cp437 = Utf8ToCp437(name)) {
    const DirectoryEntry* stored = FindStored(*cp437);
    if (stored != nullptr && (stored->flags & kUtf8Flag) == 0 && !IsUtf8(KeyOf(*stored)) &&
        (found == nullptr || stored < found)) {
      found = stored; // the first entry of a name wins
    }
  }
  return found;
}

} // namespace zelfs
