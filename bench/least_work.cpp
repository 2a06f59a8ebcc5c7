/*
 * A cut-down zip reader. Open finds the end record in the file's tail, takes the entry count and
 * the directory's place from it or from the zip64 end record, reads the central directory into one
 * buffer and builds an open-addressing table of record offsets keyed by name hash. Read looks a
 * name up in that table, fills in zip64 sizes, reads the local header and usually the data in one
 * pread into scratch_, and checks the header against the central record. It then inflates or
 * copies into a buffer of the exact size and checks crc32. Read relies on the table that Open
 * builds.
 */
#include "least_work.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zelfs_bench {
namespace {

// Little-endian, assembled byte by byte, so host byte order and alignment do not matter.
std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(U16(p)) | static_cast<std::uint32_t>(U16(p + 2)) << 16;
}
std::uint64_t U64(const std::uint8_t* p) {
  return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// The library's hash of names (without its case folding), so that the two differ in the
// work around it and not in the hash.
std::uint64_t Hash(const char* name, std::size_t size) {
  constexpr std::uint64_t kMultiplier = 0xbf58476d1ce4e5b9;
  std::uint64_t hash = 0x9e3779b97f4a7c15 ^ size;
  // Eight bytes at a time are mixed with a multiply and a shift; a tail of 1 to 7 bytes is packed
  // low byte first, so "abc" gives the word 0x636261.
  for (; size >= 8; name += 8, size -= 8) {
    std::uint64_t word;
    std::memcpy(&word, name, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  }
  if (size != 0) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    hash = (hash ^ word) * kMultiplier;
  }
  hash *= 0x94d049bb133111eb;
  return hash ^ hash >> 29;
}

// Loops over short preads; fails on an error, or on end of file (0) before size bytes arrive.
bool ReadAt(int file, void* into, std::size_t size, std::uint64_t at) {
  auto* bytes = static_cast<std::uint8_t*>(into);
  while (size != 0) {
    const ssize_t got = ::pread(file, bytes, size, static_cast<off_t>(at));
    if (got <= 0) {
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Fixed part of a central directory record; the name follows at this offset.
constexpr std::size_t kRecord = 46;

} // namespace

LeastWork::LeastWork(bool keep) : keep_(keep), inflater_(libdeflate_alloc_decompressor()) {}

LeastWork::~LeastWork() {
  Close();
  std::free(scratch_.bytes);
  std::free(reused_.bytes);
  libdeflate_free_decompressor(inflater_);
}

LeastWork::Buffer LeastWork::Allocate(std::size_t size) {
  // Only buffers of at least 4 MiB are aligned to 2 MiB. madvise covers whole huge pages only, so
  // for 5 MiB it covers 4 MiB. If posix_memalign fails, bytes stays null, and callers treat that
  // as failure.
  constexpr std::size_t kHuge = 2u << 20;
  Buffer buffer;
  buffer.size = size;
  if (size >= 2 * kHuge) {
    void* bytes = nullptr;
    if (::posix_memalign(&bytes, kHuge, size) == 0) {
      ::madvise(bytes, size / kHuge * kHuge, MADV_HUGEPAGE);
      buffer.bytes = static_cast<std::uint8_t*>(bytes);
    }
  } else {
    // At least 1 byte, so an empty entry still gets a non-null pointer, which callers tell apart
    // from failure.
    buffer.bytes = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
  }
  return buffer;
}

bool LeastWork::Open(const std::string& path) {
  // Frees whatever a previous Open left, so an object can be reopened.
  Close();
  file_ = ::open(path.c_str(), O_RDONLY);
  struct stat info;
  if (file_ < 0 || ::fstat(file_, &info) != 0) {
    return false;
  }
  file_size_ = static_cast<std::uint64_t>(info.st_size);

  // The end record lies in the last 64 KiB + 22 bytes: one read, searched backwards.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size_, 0xffff + 22));
  const std::uint64_t tail_at = file_size_ - tail_size;
  std::uint8_t tail[0xffff + 22];
  // Fewer than 22 bytes cannot hold an end record.
  if (tail_size < 22 || !ReadAt(file_, tail, tail_size, tail_at)) {
    return false;
  }
  const std::uint8_t* end = nullptr;
  // Starts at the last place a 22-byte record fits (tail_size 100 gives i = 78) and goes down, so
  // the signature nearest the end wins.
  for (std::size_t i = tail_size - 22 + 1; i-- > 0;) {
    if (U32(tail + i) == 0x06054b50) {
      end = tail + i;
      break;
    }
  }
  if (end == nullptr) {
    return false;
  }
  // Total entries at offset 10, directory size at 12, directory offset at 16.
  entries_ = U16(end + 10);
  std::uint64_t directory_size = U32(end + 12);
  std::uint64_t directory_at = U32(end + 16);
  // A zip64 locator just before it points at the zip64 end record, which has the counts.
  const std::size_t end_at = static_cast<std::size_t>(end - tail);
  // The locator is 20 bytes long and sits just before the end record; its offset 8 holds the zip64
  // end record's position.
  if (end_at >= 20 && U32(end - 20) == 0x07064b50) {
    const std::uint64_t record_at = U64(end - 20 + 8);
    std::uint8_t copy[56];
    const std::uint8_t* record = copy;
    // Taken from the tail already read when it lies inside it; otherwise read on its own.
    if (record_at >= tail_at && record_at + 56 <= tail_at + tail_size) {
      record = tail + (record_at - tail_at);
    } else if (!ReadAt(file_, copy, sizeof copy, record_at)) {
      return false;
    }
    if (U32(record) != 0x06064b50) {
      return false;
    }
    entries_ = U64(record + 32);
    directory_size = U64(record + 40);
    directory_at = U64(record + 48);
  }
  // Written as a subtraction so that directory_at + directory_size cannot overflow.
  if (directory_at > file_size_ || directory_size > file_size_ - directory_at) {
    return false;
  }

  // The directory in one read, indexed in place.
  directory_ = Allocate(static_cast<std::size_t>(directory_size));
  if (directory_.bytes == nullptr ||
      !ReadAt(file_, directory_.bytes, directory_.size, directory_at)) {
    return false;
  }
  // A power of two at least twice the entry count, e.g. 256 for 100 entries, so mask_ works and
  // the table is at most half full.
  std::size_t capacity = 16;
  while (capacity < entries_ * 2) {
    capacity *= 2;
  }
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < entries_; ++i) {
    // Each record must start with the signature, and its name, extra and comment must fit in the
    // directory.
    if (at + kRecord > directory_.size || U32(directory_.bytes + at) != 0x02014b50) {
      return false;
    }
    const std::uint8_t* record = directory_.bytes + at;
    const std::size_t name_size = U16(record + 28);
    const std::size_t next = at + kRecord + name_size + U16(record + 30) + U16(record + 32);
    if (next > directory_.size) {
      return false;
    }
    const char* name = reinterpret_cast<const char*>(record + kRecord);
    // Linear probing from the hash's slot.
    for (std::size_t slot = Hash(name, name_size) & mask_;; slot = (slot + 1) & mask_) {
      if (slots_[slot] == 0) {
        // Stored as offset + 1, so 0 can mark an empty slot.
        slots_[slot] = static_cast<std::uint32_t>(at + 1);
        break;
      }
      const std::uint8_t* other = directory_.bytes + slots_[slot] - 1;
      if (U16(other + 28) == name_size && std::memcmp(other + kRecord, name, name_size) == 0) {
        break; // the first of a name wins
      }
    }
    at = next;
  }
  return true;
}

const std::uint8_t* LeastWork::Record(std::string_view name) const {
  // Stops at the first empty slot. Since the table is at most half full, one always exists.
  for (std::size_t slot = Hash(name.data(), name.size()) & mask_; slots_[slot] != 0;
       slot = (slot + 1) & mask_) {
    const std::uint8_t* record = directory_.bytes + slots_[slot] - 1;
    if (U16(record + 28) == name.size() &&
        std::memcmp(record + kRecord, name.data(), name.size()) == 0) {
      return record;
    }
  }
  return nullptr;
}

const std::uint8_t* LeastWork::Read(std::string_view name, std::size_t& size) {
  const std::uint8_t* record = Record(name);
  if (record == nullptr) {
    return nullptr;
  }
  // Central record fields: flags at 8, method at 10, crc at 16, sizes at 20 and 24, local header
  // offset at 42.
  const std::uint16_t flags = U16(record + 8);
  const std::uint16_t method = U16(record + 10);
  const std::uint32_t crc = U32(record + 16);
  std::uint64_t compressed = U32(record + 20);
  std::uint64_t uncompressed = U32(record + 24);
  std::uint64_t header_at = U32(record + 42);
  const std::size_t name_size = U16(record + 28);
  // Sizes and offset that did not fit come from the zip64 field, in this order.
  const std::uint8_t* extra = record + kRecord + name_size;
  const std::uint8_t* extra_end = extra + U16(record + 30);
  // Walks the extra fields as (id, size) headers. In id 1 (zip64), only the fields set to
  // 0xffffffff take a value, in the order uncompressed, compressed, offset.
  for (; extra + 4 <= extra_end; extra += 4 + U16(extra + 2)) {
    if (U16(extra) == 1) {
      const std::uint8_t* value = extra + 4;
      for (std::uint64_t* field : {&uncompressed, &compressed, &header_at}) {
        if (*field == 0xffffffff && value + 8 <= extra_end) {
          *field = U64(value);
          value += 8;
        }
      }
    }
  }
  // Only stored or deflate entries, without the encryption bit, whose output size fits in 32 bits
  // and whose data lie within the file.
  if ((method != 0 && method != 8) || (flags & 1) != 0 || uncompressed > 0xffffffff ||
      header_at > file_size_ || compressed > file_size_ - header_at) {
    return nullptr;
  }
  // Local header and data in one read, guessing the local extra fields' size.
  const bool data_too = method != 0 || compressed <= 64 * 1024;
  const std::size_t fixed = 30 + name_size;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(file_size_ - header_at, fixed + 128 + (data_too ? compressed : 0)));
  if (wanted > scratch_.size) {
    std::free(scratch_.bytes);
    scratch_ = Allocate(wanted);
  }
  if (wanted < 30 || !ReadAt(file_, scratch_.bytes, wanted, header_at)) {
    return nullptr;
  }
  const std::uint8_t* local = scratch_.bytes;
  const std::uint16_t local_flags = U16(local + 6);
  // When bit 3 (data descriptor) is set, the crc and sizes in the local header are not compared.
  if (U32(local) != 0x04034b50 || U16(local + 8) != method || U16(local + 26) != name_size ||
      ((local_flags & 8) == 0 &&
       (U32(local + 14) != crc ||
        (U32(local + 18) != 0xffffffff && U32(local + 18) != compressed) ||
        (U32(local + 22) != 0xffffffff && U32(local + 22) != uncompressed)))) {
    return nullptr;
  }
  // Header (30) + name + the local extra length found at offset 28.
  const std::uint64_t data_at = header_at + fixed + U16(local + 28);
  if (data_at > file_size_ || compressed > file_size_ - data_at) {
    return nullptr;
  }
  const std::uint8_t* data = nullptr;
  const std::size_t header_size = static_cast<std::size_t>(data_at - header_at);
  // If the guess covered the data, it is used in place. Otherwise deflate data are read again into
  // scratch_, and stored data keep data null and are read directly into the output below.
  if (header_size + compressed <= wanted) {
    data = scratch_.bytes + header_size;
  } else if (method != 0) {
    if (compressed > scratch_.size) {
      std::free(scratch_.bytes);
      scratch_ = Allocate(static_cast<std::size_t>(compressed));
    }
    if (!ReadAt(file_, scratch_.bytes, static_cast<std::size_t>(compressed), data_at)) {
      return nullptr;
    }
    data = scratch_.bytes;
  }
  Buffer out;
  if (keep_) {
    out = Allocate(static_cast<std::size_t>(uncompressed));
  } else {
    // The reused buffer only grows, so earlier bytes are lost at the next Read.
    if (uncompressed > reused_.size) {
      std::free(reused_.bytes);
      reused_ = Allocate(static_cast<std::size_t>(uncompressed));
    }
    out = {reused_.bytes, static_cast<std::size_t>(uncompressed)};
  }
  if (out.bytes == nullptr) {
    return nullptr;
  }
  bool ok = false;
  if (method == 0) {
    // A stored entry's two sizes must be equal.
    ok = compressed == uncompressed;
    if (ok && data != nullptr) {
      std::memcpy(out.bytes, data, out.size);
    } else if (ok) {
      ok = ReadAt(file_, out.bytes, out.size, data_at);
    }
  } else {
    std::size_t produced = 0;
    // Inflate must fill the buffer exactly, or the entry is rejected.
    ok = libdeflate_deflate_decompress(inflater_, data, static_cast<std::size_t>(compressed),
                                       out.bytes, out.size, &produced) == LIBDEFLATE_SUCCESS &&
         produced == out.size;
  }
  if (!ok || libdeflate_crc32(0, out.bytes, out.size) != crc) {
    // Only a buffer of its own is freed on failure; reused_ stays for the next Read.
    if (keep_) {
      std::free(out.bytes);
    }
    return nullptr;
  }
  if (keep_) {
    read_.push_back(out);
  }
  size = out.size;
  return out.bytes;
}

// scratch_ and reused_ survive for the next Open; the destructor frees them.
void LeastWork::Close() {
  for (const Buffer& buffer : read_) {
    std::free(buffer.bytes);
  }
  read_.clear();
  std::free(directory_.bytes);
  directory_ = {};
  slots_ = {};
  if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
}

std::size_t LeastWork::index_bytes() const {
  return directory_.size + slots_.size() * sizeof(std::uint32_t);
}

} // namespace zelfs_bench
