#include "zipfs/central_directory.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/platform.h"

namespace zelfs {
namespace {

constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::size_t kRecordSize = 46;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint32_t kSizeInZip64Field = 0xffffffff;
// A count that minizip does not take as one: it reads records until one cannot be read.
constexpr std::uint64_t kUncountedEntries = 0xffff;

// A name byte as lookups compare it.
char Fold(char c) {
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  } else {
    return c;
  }
}

std::uint64_t Hash(std::string_view key) {
  std::uint64_t hash = 0xcbf29ce484222325; // FNV-1a
  for (const char c : key) {
    hash = (hash ^ static_cast<unsigned char>(Fold(c))) * 0x100000001b3;
  }
  return hash ^ hash >> 29;
}

bool SameKey(std::string_view a, std::string_view b) {
  if constexpr (platform::kArchiveNamesIgnoreCase) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Fold(x) == Fold(y); });
  } else {
    return a == b;
  }
}

// The directory read front to back in large pieces: each record comes from memory, and the
// file is read about once, in a few large reads, however many records there are.
class DirectoryReader {
public:
  DirectoryReader(ArchiveIo& io, std::uint64_t first) : io_(io) {
    const std::uint64_t rest = first < io.size() ? io.size() - first : 0;
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(rest, kPiece));
    piece_.reset(new std::uint8_t[std::max<std::size_t>(capacity_, 1)]);
  }

  // The count bytes at offset at, or null when the file does not hold them all. Valid until
  // the next call.
  const std::uint8_t* Get(std::uint64_t at, std::size_t count) {
    if (at >= start_ && at - start_ <= length_ && length_ - (at - start_) >= count) {
      return piece_.get() + (at - start_);
    }
    if (at >= io_.size() || io_.size() - at < count) {
      return nullptr;
    }
    if (count > capacity_) { // a long field near a small piece's end
      capacity_ = count;
      piece_.reset(new std::uint8_t[capacity_]);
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
  std::uint32_t Field32() { return static_cast<std::uint32_t>(Field(4)); }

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
// signature is wrong or the name's bytes are not all in the file. The lookup key is copied
// into key (kMaxName bytes), and name is set to it.
bool ReadRecord(DirectoryReader& reader, std::uint64_t at, DirectoryEntry& entry,
                std::uint16_t sizes[3], char* key, std::string_view& name) {
  FieldStream in(reader, at);
  if (in.Field32() != kRecordSignature) {
    return false;
  }
  in.Field32(); // the versions made by and needed
  entry.flags = in.Field16();
  entry.method = in.Field16();
  in.Field32(); // time and date
  entry.crc = in.Field32();
  entry.compressed_size = in.Field32();
  entry.uncompressed_size = in.Field32();
  sizes[0] = in.Field16(); // name
  sizes[1] = in.Field16(); // extra fields
  sizes[2] = in.Field16(); // comment
  in.Field16();            // disk number
  in.Field16();            // internal attributes
  in.Field32();            // external attributes
  entry.local_header = in.Field32();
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
      std::memcpy(key, bytes, length); // the piece it lies in may be replaced below
      name = std::string_view(key, length);
    }
  }

  if (sizes[1] == 0) {
    return true;
  }
  in.Skip(sizes[0] - name_read);
  for (std::uint32_t seen = 0; seen < sizes[1];) {
    const std::uint16_t id = in.Field16();
    const std::uint16_t size = in.Field16();
    if (id == kZip64Field) {
      for (std::uint64_t* value :
           {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header}) {
        if (*value == kSizeInZip64Field) {
          *value = in.Field(8);
        }
      }
    } else {
      in.Skip(size);
    }
    seen += 4 + size;
  }
  return true;
}

} // namespace

CentralDirectory::CentralDirectory(ArchiveIo& io, std::uint64_t first, std::uint64_t claimed) {
  Walk(io, first, claimed);
  BuildTable();
}

void CentralDirectory::Walk(ArchiveIo& io, std::uint64_t first, std::uint64_t claimed) {
  // Room for the records and keys at once where the count can be believed: no more records
  // fit in the file than records of kRecordSize bytes, and a key is a name's first bytes.
  const std::uint64_t rest = first < io.size() ? io.size() - first : 0;
  const bool counted = claimed != 0 && claimed != kUncountedEntries;
  const std::uint64_t expected = counted ? std::min(claimed, rest / kRecordSize) : 0;
  constexpr std::uint64_t kMostReserved = 64u << 20;
  entries_.reserve(
      static_cast<std::size_t>(std::min(expected, kMostReserved / sizeof(DirectoryEntry))));
  keys_.reserve(static_cast<std::size_t>(
      std::min({rest - expected * kRecordSize, expected * kMaxName, kMostReserved})));

  DirectoryReader reader(io, first);
  std::uint64_t at = first;
  for (std::uint64_t number = 0;; ++number) {
    DirectoryEntry entry;
    std::uint16_t sizes[3];
    char key[kMaxName];
    std::string_view name;
    if (!ReadRecord(reader, at, entry, sizes, key, name)) {
      break;
    }
    if (entry.findable) {
      if (keys_.size() > std::numeric_limits<std::uint32_t>::max() - name.size()) {
        break; // more than 4 GiB of names: more than any memory could index
      }
      entry.key_at = static_cast<std::uint32_t>(keys_.size());
      entry.key_size = static_cast<std::uint8_t>(name.size());
      keys_.insert(keys_.end(), name.begin(), name.end());
    }
    entries_.push_back(entry);
    if (claimed != kUncountedEntries && number + 1 == claimed) {
      break;
    }
    at += kRecordSize + sizes[0] + sizes[1] + sizes[2];
  }
}

void CentralDirectory::BuildTable() {
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) {
    capacity *= 2;
  }
  slots_.reset(new std::uint32_t[capacity]());
  mask_ = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const DirectoryEntry& entry = entries_[i];
    if (!entry.findable) {
      continue;
    }
    const std::string_view key = KeyOf(entry);
    for (std::size_t slot = Hash(key) & mask_;; slot = (slot + 1) & mask_) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (SameKey(KeyOf(entries_[slots_[slot] - 1]), key)) {
        break; // the first entry of a name is the one found
      }
    }
  }
}

const DirectoryEntry* CentralDirectory::Find(std::string_view name) const {
  if (name.size() >= kMaxName) {
    return nullptr;
  }
  for (std::size_t slot = Hash(name) & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
    const DirectoryEntry& entry = entries_[slots_[slot] - 1];
    if (SameKey(KeyOf(entry), name)) {
      return &entry;
    }
  }
  return nullptr;
}

std::size_t CentralDirectory::memory() const {
  return entries_.capacity() * sizeof(DirectoryEntry) + keys_.capacity() +
         (mask_ + 1) * sizeof(std::uint32_t);
}

} // namespace zelfs
