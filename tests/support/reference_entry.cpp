#include "support/reference_entry.h"

#include <zlib.h>

#include "support/reference_decode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zelfs::testing {
namespace {

// What zlib makes of an entry's raw deflate stream given room for exactly capacity bytes.
struct ZlibVerdict {
  bool ended = false; // the stream ended within the room
  std::uint64_t produced = 0;
  std::string message; // zlib's message when it refused the stream
};

ZlibVerdict InflateWithZlib(const std::vector<std::uint8_t>& raw, std::uint64_t capacity) {
  ZlibVerdict verdict;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity) + 1);
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    verdict.message = "no memory";
    return verdict;
  }
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(capacity);
  const int status = inflate(&stream, Z_FINISH);
  verdict.ended = status == Z_STREAM_END;
  verdict.produced = stream.total_out;
  if (stream.msg != nullptr) {
    verdict.message = stream.msg;
  }
  inflateEnd(&stream);
  return verdict;
}

std::vector<std::uint8_t> RawData(ArchiveIo& io, const EntryFacts& facts) {
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(facts.compressed_size));
  raw.resize(io.ReadAt(raw.data(), raw.size(), facts.data_offset));
  return raw;
}

bool Same(const SharedBytes& a, const SharedBytes& b) {
  if (!a || !b) {
    return !a && !b;
  }
  return a->length == b->length && std::memcmp(a->data.get(), b->data.get(), a->length) == 0;
}

} // namespace

bool ReadEntryFacts(unzFile archive, ArchiveIo& io, EntryFacts& facts, std::uint64_t local_header) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  if (info.compression_method == 0 || info.compression_method == 8 ||
      info.compression_method == 12) {
    // Opening the entry raw checks its local header against the central directory and
    // finds where its data begins.
    if (unzOpenCurrentFile2(archive, nullptr, nullptr, 1) != UNZ_OK) {
      return false;
    }
    facts.data_offset = unzGetCurrentFileZStreamPos64(archive);
    unzCloseCurrentFile(archive);
  } else {
    // minizip opens no entry of another method, raw or not: the same check of the local
    // header, against the record minizip read, done here.
    std::uint8_t header[30];
    if (local_header == kNoLocalHeader ||
        io.ReadAt(header, sizeof header, local_header) != sizeof header) {
      return false;
    }
    const auto field = [&](int at, int size) {
      std::uint32_t value = 0;
      for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | header[at + i];
      }
      return value;
    };
    const bool deferred = (field(6, 2) & 8) != 0;
    const auto agrees = [&](std::uint32_t local, std::uint64_t central) {
      return deferred || local == 0xffffffff || local == central;
    };
    if (field(0, 4) != 0x04034b50 || field(8, 2) != info.compression_method ||
        (!deferred && field(14, 4) != info.crc) || !agrees(field(18, 4), info.compressed_size) ||
        !agrees(field(22, 4), info.uncompressed_size) || field(26, 2) != info.size_filename) {
      return false;
    }
    facts.data_offset = local_header + 30 + field(26, 2) + field(28, 2);
  }
  facts.method = static_cast<std::uint16_t>(info.compression_method);
  facts.flags = static_cast<std::uint16_t>(info.flag);
  facts.crc = static_cast<std::uint32_t>(info.crc);
  facts.compressed_size = info.compressed_size;
  facts.uncompressed_size = info.uncompressed_size;
  facts.archive_size = io.size();
  return true;
}

std::string CompareDirectories(const CentralDirectory& directory, unzFile archive,
                               std::size_t limit) {
  const auto entries = directory.Entries();
  std::size_t number = 0;
  // As a lookup in minizip walks it: each record read with its name's first 256 bytes.
  char name[CentralDirectory::kMaxName + 1] = {};
  for (int status = unzGoToFirstFile(archive); status == UNZ_OK && number < limit;
       status = unzGoToNextFile(archive), ++number) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, name, CentralDirectory::kMaxName, nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
      break;
    }
    const std::string at = "record " + std::to_string(number);
    if (number >= entries.size()) {
      return at + ": minizip reads it, the library's walk has ended";
    }
    const DirectoryEntry& entry = *entries[number];
    if (entry.method != info.compression_method || entry.flags != info.flag ||
        entry.crc != info.crc || entry.compressed_size != info.compressed_size ||
        entry.uncompressed_size != info.uncompressed_size ||
        entry.name_size != info.size_filename) {
      return at + ": its values differ";
    }
    const bool findable = info.size_filename < CentralDirectory::kMaxName ||
                          std::memchr(name, 0, CentralDirectory::kMaxName) != nullptr;
    if (entry.findable != findable || (findable && directory.KeyOf(entry) != name)) {
      return at + ": its lookup name differs";
    }
  }
  if (number < limit && number != entries.size()) {
    return "the library walks " + std::to_string(entries.size()) + " records, minizip " +
           std::to_string(number);
  }
  // Every lookup name finds the entry minizip's lookup finds. (minizip looks nothing up
  // while its current record is one it could not read, as after the walk above: a freshly
  // opened handle is on its first record.)
  unzGoToFirstFile(archive);
  for (std::size_t i = 0; i < std::min(number, entries.size()); ++i) {
    if (!entries[i]->findable) {
      continue;
    }
    const std::string key(directory.KeyOf(*entries[i]));
    const DirectoryEntry* found = directory.Find(key);
    unz64_file_pos place{};
    if (found == nullptr || unzLocateFile(archive, key.c_str(), 0) != UNZ_OK ||
        unzGetFilePos64(archive, &place) != UNZ_OK || place.num_of_file >= entries.size() ||
        found != entries[static_cast<std::size_t>(place.num_of_file)]) {
      return "looking up '" + key + "' finds another entry";
    }
  }
  return {};
}

SharedBytes ReadCurrentEntryReference(unzFile archive, ArchiveIo& io, std::uint64_t local_header) {
  EntryFacts facts;
  if (!ReadEntryFacts(archive, io, facts, local_header) || !MayRead(facts)) {
    return nullptr;
  }
  if (facts.method != kStored && facts.method != kDeflated) {
    // minizip decodes neither of the others: each method's own library does, from memory.
    const std::vector<std::uint8_t> raw = RawData(io, facts);
    if (raw.size() != facts.compressed_size) {
      return nullptr;
    }
    ByteBuffer bytes = AllocateBytes(facts.uncompressed_size);
    std::size_t produced = 0;
    if (!bytes ||
        !ReferenceDecode(facts.method, raw.data(), raw.size(), bytes.get(),
                         static_cast<std::size_t>(facts.uncompressed_size), produced) ||
        !Accept(facts, bytes.get(), produced)) {
      return nullptr;
    }
    return CopyBytes(bytes.get(), static_cast<std::uint32_t>(produced));
  }
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t piece[64 * 1024];
  int got = 0;
  while ((got = unzReadCurrentFile(archive, piece, sizeof piece)) > 0) {
    bytes.insert(bytes.end(), piece, piece + got);
  }
  unzCloseCurrentFile(archive); // its own CRC check is not what decides
  if (got < 0 || !Accept(facts, bytes.data(), bytes.size())) {
    return nullptr;
  }
  return CopyBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

Comparison CompareReadings(unzFile archive, ArchiveIo& io, const SharedBytes& library,
                           const SharedBytes& reference, std::uint64_t local_header) {
  if (Same(library, reference)) {
    return {true, nullptr};
  }
  EntryFacts facts;
  if (!library == !reference || !ReadEntryFacts(archive, io, facts, local_header)) {
    return {false, nullptr}; // two different sets of bytes are never allowed
  }
  const std::vector<std::uint8_t> raw = RawData(io, facts);
  if (library) {
    // No library decodes PKZIP's legacy methods (Info-ZIP's unzip, the program, checks the
    // streams the tests write): the library's CRC-32 is all that vouches for the bytes.
    if (facts.method >= kShrunk && facts.method <= kImploded) {
      return {false, "a legacy method, which no reference library decodes"};
    }
    // zlib refuses a dynamic block that declares more than 286 literal/length or 30
    // distance codes, as RFC 1951 says; libdeflate decodes it (the extra codes get code
    // lengths but mean nothing unless used). The library's CRC-32 has vouched for the bytes.
    if (ReferenceNeedsMoreMemory(facts.method, raw.data(), raw.size(),
                                 static_cast<std::size_t>(facts.uncompressed_size))) {
      return {false, "a dictionary far larger than the entry: the reference declines it"};
    }
    if (facts.method == kDeflated && InflateWithZlib(raw, facts.uncompressed_size).message ==
                                         "too many length or distance symbols") {
      return {false, "over-long code counts: libdeflate decodes them, zlib refuses"};
    }
    return {false, nullptr};
  }
  // The data goes on past the declared size. minizip (and each other method's reference
  // decoding, as Python reads it) stops at the declared size and never looks further, so it
  // hands out the declared bytes when their CRC-32 matches; the library refuses a stream
  // that is not exactly its declared length.
  bool longer = false;
  if (facts.method == kStored) {
    longer = facts.compressed_size > facts.uncompressed_size;
  } else if (facts.method == kDeflated) {
    longer = !InflateWithZlib(raw, facts.uncompressed_size).ended;
  } else {
    std::vector<std::uint8_t> more(static_cast<std::size_t>(facts.uncompressed_size) + 1);
    std::size_t produced = 0;
    ReferenceDecode(facts.method, raw.data(), raw.size(), more.data(), more.size(), produced);
    longer = produced > facts.uncompressed_size;
  }
  if (longer) {
    return {false, "data past the declared size: the reference stops there, the library refuses"};
  }
  return {false, nullptr};
}

} // namespace zelfs::testing
