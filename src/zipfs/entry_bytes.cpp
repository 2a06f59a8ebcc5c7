#include "zipfs/entry_bytes.h"

#ifdef ZELFS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zelfs {
namespace {

// A buffer starts at most this big and doubles while more bytes arrive, up to the size the
// archive declares: an entry that declares gigabytes but holds kilobytes costs kilobytes,
// and a real large entry still ends in one buffer of its exact size (large blocks grow in
// place through realloc, without copying).
constexpr std::uint32_t kFirstChunk = 256 * 1024;

// unzReadCurrentFile answers an int: keep each call's count well inside it.
constexpr std::uint32_t kMaxReadCall = 1u << 30;

// General-purpose flag bit 0: the entry is encrypted, and there is no password support.
constexpr unsigned long kEncryptedFlag = 1;

#ifdef ZELFS_HAVE_LIBDEFLATE
// No deflate stream inflates to more than 1032 times its size (a 258-byte match in two
// bits, plus block headers): a larger declared size cannot be true.
constexpr std::uint64_t kMaxInflateRatio = 1032;
#endif

// Gives buffer room for count bytes, keeping what it holds. Every buffer holds at least one
// byte: realloc(p, 0) may free p and answer null.
void Resize(ByteBuffer& buffer, std::size_t count) {
  void* bytes = std::realloc(buffer.get(), std::max<std::size_t>(count, 1));
  if (bytes == nullptr) {
    throw std::bad_alloc(); // buffer still owns its old block
  }
  buffer.release();
  buffer.reset(static_cast<std::uint8_t*>(bytes));
  platform::PrepareLargeBuffer(bytes, count);
}

// Reads the open current entry into a buffer growing towards declared bytes. Returns the
// count read; false in ok when minizip reported an error.
std::uint32_t ReadGrowing(unzFile archive, std::uint32_t declared, ByteBuffer& buffer, bool& ok) {
  std::uint32_t capacity = std::min(declared, kFirstChunk);
  Resize(buffer, capacity);
  std::uint32_t got = 0;
  int read = 0;
  do {
    if (got == capacity && capacity < declared) {
      capacity = declared - capacity > capacity ? capacity * 2 : declared;
      Resize(buffer, capacity);
    }
    read = unzReadCurrentFile(archive, buffer.get() + got, std::min(capacity - got, kMaxReadCall));
    got += read > 0 ? static_cast<std::uint32_t>(read) : 0;
  } while (read > 0 && got < declared);
  ok = read >= 0;
  return got;
}

// minizip and zlib: the reference way, which decides every case the fast way leaves open.
SharedBytes ReadThroughMinizip(unzFile archive, std::uint32_t declared) {
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    return nullptr;
  }
  auto bytes = std::make_shared<EntryBytes>();
  bool ok = false;
  const std::uint32_t got = ReadGrowing(archive, declared, bytes->data, ok);
  // Closing the entry checks its CRC-32, but only once every declared byte was read.
  const int closed = unzCloseCurrentFile(archive);
  if (!ok || got < declared || closed != UNZ_OK) {
    return nullptr;
  }
  bytes->length = declared;
  return bytes;
}

#ifdef ZELFS_HAVE_LIBDEFLATE
// Reads the raw bytes of the open current entry straight from the archive file: at most
// declared bytes from where minizip would read them, into a buffer that grows with what
// is really there.
std::uint32_t ReadRaw(unzFile archive, platform::ArchiveIo& io, std::uint32_t declared,
                      ByteBuffer& buffer) {
  const std::uint64_t start = unzGetCurrentFileZStreamPos64(archive);
  std::uint32_t capacity = std::min(declared, kFirstChunk);
  Resize(buffer, capacity);
  std::uint32_t got = 0;
  for (;;) {
    const std::size_t read = io.ReadAt(buffer.get() + got, capacity - got, start + got);
    got += static_cast<std::uint32_t>(read);
    if (got < capacity || capacity == declared) {
      return got;
    }
    capacity = declared - capacity > capacity ? capacity * 2 : declared;
    Resize(buffer, capacity);
  }
}

// libdeflate over the raw deflate stream: one pass into a buffer of the exact size. Null
// when it cannot vouch for the result: an implausible size, a stream that is damaged, too
// short or too long, or a CRC-32 that does not match.
SharedBytes InflateWhole(unzFile archive, const unz_file_info64& info, std::uint32_t declared,
                         libdeflate_decompressor* inflater, platform::ArchiveIo& io) {
  if (info.compressed_size > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  // Opening the entry raw checks its local header just as a normal open does.
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) {
    return nullptr;
  }
  ByteBuffer raw;
  const std::uint32_t raw_size =
      ReadRaw(archive, io, static_cast<std::uint32_t>(info.compressed_size), raw);
  unzCloseCurrentFile(archive);
  if (declared > raw_size * kMaxInflateRatio + 1024) {
    return nullptr;
  }
  auto bytes = std::make_shared<EntryBytes>();
  Resize(bytes->data, declared);
  if (libdeflate_deflate_decompress(inflater, raw.get(), raw_size, bytes->data.get(), declared,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      libdeflate_crc32(0, bytes->data.get(), declared) != info.crc) {
    return nullptr;
  }
  bytes->length = declared;
  return bytes;
}

#endif

} // namespace

SharedBytes CopyBytes(const std::uint8_t* bytes, std::uint32_t count) {
  auto copy = std::make_shared<EntryBytes>();
  Resize(copy->data, count);
  if (count != 0) {
    std::memcpy(copy->data.get(), bytes, count);
  }
  copy->length = count;
  return copy;
}

SharedBytes ReadCurrentEntry(unzFile archive, libdeflate_decompressor* inflater,
                             platform::ArchiveIo* io) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      (info.flag & kEncryptedFlag) != 0 ||
      info.uncompressed_size > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  const auto declared = static_cast<std::uint32_t>(info.uncompressed_size);
#ifdef ZELFS_HAVE_LIBDEFLATE
  if (info.compression_method == Z_DEFLATED && inflater != nullptr && io != nullptr) {
    if (SharedBytes bytes = InflateWhole(archive, info, declared, inflater, *io)) {
      return bytes;
    }
  }
#else
  (void)inflater;
  (void)io;
#endif
  return ReadThroughMinizip(archive, declared);
}

} // namespace zelfs
