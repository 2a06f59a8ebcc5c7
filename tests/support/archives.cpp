/*
 * Builds zip archives for tests in two ways: WriteZip has minizip write real ones to disk, and
 * CraftZip lays out headers byte by byte from CraftedEntry values. Stored, Deflated and
 * DeflatedZeros make entries whose CRC, sizes and payload agree, so a caller can change one field
 * to damage the archive. The Put helpers write every header field little-endian. RawDeflate and
 * DynamicBlock produce deflate payloads. SeedArchives combines all of these into named fuzzing
 * seeds.
 */
#include "support/archives.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>

namespace zelfs::testing {
namespace {

// Writes the low 16 bits, low byte first as zip fields are stored: 0x0403 becomes bytes 0x03,
// 0x04.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 comes out as 50 4b 03 04.
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void Put64(std::string& out, std::uint64_t value) {
  Put32(out, static_cast<std::uint32_t>(value));
  Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Raw deflate, as zip stores it.
std::string RawDeflate(const std::string& bytes) {
  // Negative window bits give a raw stream with no zlib header or Adler-32. The output is sized by
  // deflateBound so that a single Z_FINISH call completes it, and it is then trimmed to total_out.
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Bits of a deflate stream, least significant first.
class BitWriter {
public:
  // Writes the low count bits of value, least significant first, as deflate writes header fields.
  void Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      PutBit((value >> i) & 1);
    }
  }
  // A Huffman code goes most significant bit first.
  void PutCode(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      PutBit((code >> i) & 1);
    }
  }
  // Any bits left unused in the last byte stay zero, which serves as the stream's padding.
  std::string Finish() { return bytes_; }

private:
  // A fresh zero byte starts whenever used_ wraps to 0. Put(1,1) then Put(2,2) set bits 0 and 2 of
  // the first byte, giving 5.
  void PutBit(std::uint32_t bit) {
    if (used_ == 0) {
      bytes_ += '\0';
    }
    bytes_.back() = static_cast<char>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// The canonical Huffman codes for a set of code lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  // Length 0 marks an unused symbol and is not counted, so count[0] stays 0 and the shortest codes
  // start at 0. Every length must be below 16.
  std::vector<int> count(16, 0);
  for (int length : lengths) {
    count[length] += length != 0 ? 1 : 0;
  }
  std::vector<std::uint32_t> next(16, 0);
  std::uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    // The first code of each length is the previous length's first code plus its count, shifted
    // left. For the precode below, three 2-bit and two 3-bit symbols give next[2]=0 and next[3]=6:
    // symbols 4, 5 and 7 get 00, 01 and 10, and symbols 8 and 9 get 110 and 111.
    code = (code + static_cast<std::uint32_t>(count[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) {
      codes[symbol] = next[lengths[symbol]]++;
    }
  }
  return codes;
}

} // namespace

std::string DynamicBlock(const std::string& bytes, int hlit, int hdist) {
  // Any other counts would leave the length tables below incomplete or out of range.
  EXPECT_TRUE((hlit == 286 || hlit == 288) && (hdist == 30 || hdist == 32));
  // Complete codes of every size asked for: literal/length codes as in the fixed code
  // (symbols 284 and 285 one bit shorter when 286 and 287 are left out), distance codes of
  // five bits (two of them four bits when only 30 are declared).
  std::vector<int> litlen(static_cast<std::size_t>(hlit));
  for (int symbol = 0; symbol < hlit; ++symbol) {
    litlen[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  }
  // Dropping the two 8-bit symbols loses 2/256 of the code space, and shortening two 8-bit codes
  // to 7 bits gains exactly that back.
  if (hlit == 286) {
    litlen[284] = litlen[285] = 7;
  }
  std::vector<int> distance(static_cast<std::size_t>(hdist), 5);
  if (hdist == 30) {
    distance[0] = distance[1] = 4;
  }
  // The code-length code: lengths 4, 5, 7, 8 and 9, a complete code.
  std::vector<int> precode(19, 0);
  precode[4] = precode[5] = precode[7] = 2;
  precode[8] = precode[9] = 3;
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // Index 11 of kOrder is symbol 4, so all five used lengths are among the first twelve and the
  // rest are implied zero.
  constexpr int kPrecodeSent = 12; // up to symbol 4 in kOrder

  BitWriter out;
  out.Put(1, 1); // the final block
  out.Put(2, 2); // dynamic codes
  // 288 and 32 both encode as 31, the largest value the 5-bit fields hold, which is how the
  // over-long counts are declared.
  out.Put(static_cast<std::uint32_t>(hlit - 257), 5);
  out.Put(static_cast<std::uint32_t>(hdist - 1), 5);
  // HCLEN is the count minus 4, here 8.
  out.Put(kPrecodeSent - 4, 4);
  for (int i = 0; i < kPrecodeSent; ++i) {
    out.Put(static_cast<std::uint32_t>(precode[kOrder[i]]), 3);
  }
  const std::vector<std::uint32_t> precodes = CanonicalCodes(precode);
  // Each length goes out as its own literal precode symbol, with no repeat codes 16 to 18. This
  // works only because every length used is 4, 5, 7, 8 or 9. The literal/length and distance
  // lengths form one run, as RFC 1951 requires.
  for (const std::vector<int>* lengths : {&litlen, &distance}) {
    for (int length : *lengths) {
      out.PutCode(precodes[length], precode[length]);
    }
  }
  const std::vector<std::uint32_t> codes = CanonicalCodes(litlen);
  // Every byte is sent as a literal and no matches are used, so the distance code is declared but
  // never used.
  for (unsigned char c : bytes) {
    out.PutCode(codes[c], litlen[c]);
  }
  out.PutCode(codes[256], litlen[256]); // end of block
  return out.Finish();
}

std::uint32_t Crc32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Each ASSERT returns from this function on failure, so the rename runs only after every entry and
// the archive itself closed cleanly.
void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  // minizip's writer opens narrow paths (the ANSI code page on Windows): write under a
  // plain name, then give the archive its own.
  const std::filesystem::path partial = path.parent_path() / "writing-archive.partial";
  zipFile zip = zipOpen64(partial.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr) << partial;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info{};
    // Method 0 with level 0 stores the bytes as they are. The zeroed zip_fileinfo gives every
    // entry a zero time and no attributes.
    ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    entry.deflate ? Z_DEFLATED : 0,
                                    entry.deflate ? Z_DEFAULT_COMPRESSION : 0, 0),
              ZIP_OK)
        << entry.name;
    // Directory and empty entries get a header and no data.
    if (!entry.bytes.empty()) {
      ASSERT_EQ(
          zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size())),
          ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::filesystem::rename(partial, path);
}

CraftedEntry Stored(const std::string& name, const std::string& bytes) {
  CraftedEntry entry;
  entry.name = name;
  entry.payload = bytes;
  entry.crc = Crc32(bytes);
  entry.compressed_size = bytes.size();
  entry.uncompressed_size = bytes.size();
  return entry;
}

// The CRC and uncompressed size still describe the plain bytes; only the payload and compressed
// size change.
CraftedEntry Deflated(const std::string& name, const std::string& bytes) {
  CraftedEntry entry = Stored(name, bytes);
  entry.payload = RawDeflate(bytes);
  entry.method = 8;
  entry.compressed_size = entry.payload.size();
  return entry;
}

CraftedEntry DeflatedZeros(const std::string& name, std::uint64_t count) {
  // One MiB of zeros deflated with a full flush is a byte-aligned piece that refers to
  // nothing before it, so the piece repeated, then an empty final block, inflates to
  // as many MiB of zeros.
  constexpr std::uint64_t kPiece = 1 << 20;
  EXPECT_EQ(count % kPiece, 0u);
  const std::string zeros(kPiece, '\0');
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY),
      Z_OK);
  // The 64 extra bytes leave room for the flush marker on top of deflateBound.
  std::string piece(deflateBound(&stream, kPiece) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  stream.avail_in = static_cast<uInt>(kPiece);
  stream.next_out = reinterpret_cast<Bytef*>(piece.data());
  stream.avail_out = static_cast<uInt>(piece.size());
  // A full flush ends on a byte boundary and resets the dictionary, so copies of the piece can be
  // concatenated as they are.
  EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
  piece.resize(piece.size() - stream.avail_out);
  char last[64];
  stream.next_out = reinterpret_cast<Bytef*>(last);
  stream.avail_out = sizeof last;
  // No input is left, so Z_FINISH emits only an empty final block, well under 64 bytes.
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  const std::string final_block(last, sizeof last - stream.avail_out);
  deflateEnd(&stream);

  CraftedEntry entry;
  entry.name = name;
  entry.method = 8;
  entry.uncompressed_size = count;
  const uLong piece_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kPiece);
  // The CRC of count bytes is built from one piece's CRC, combined once per MiB: 3 MiB means three
  // combines. A count of zero leaves the initial CRC and a payload holding only the final block.
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < count; done += kPiece) {
    entry.payload += piece;
    crc = crc32_combine(crc, piece_crc, static_cast<z_off_t>(kPiece));
  }
  entry.payload += final_block;
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.compressed_size = entry.payload.size();
  return entry;
}

std::string CraftZip(const std::vector<CraftedEntry>& entries, const CraftOptions& options) {
  std::string out;
  std::string central;
  std::uint32_t previous_offset = 0;
  for (const CraftedEntry& entry : entries) {
    // A shared entry points at the offset the previous entry used, so a chain of shared entries
    // all point at the last real local header.
    const auto offset =
        entry.shares_previous_data ? previous_offset : static_cast<std::uint32_t>(out.size());
    previous_offset = offset;
    const bool local_zip64 = entry.zip64_sizes;
    const std::string& local_name = entry.local_name.empty() ? entry.name : entry.local_name;
    std::string local_extra;
    if (local_zip64) {
      // Zip64 extra field: ID 1, 16 data bytes, then the uncompressed size before the compressed
      // one.
      Put16(local_extra, 0x0001);
      Put16(local_extra, 16);
      Put64(local_extra, entry.uncompressed_size);
      Put64(local_extra, entry.compressed_size);
    }
    // With zip64 sizes, both 32-bit size fields hold the 0xFFFFFFFF marker; otherwise the size is
    // truncated to 32 bits.
    const auto size32 = [&](std::uint64_t size) {
      return local_zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    };
    // A shared entry writes no local header or data, only a central record.
    if (!entry.shares_previous_data) {
      Put32(out, 0x04034b50);
      Put16(out, local_zip64 ? 45 : 20); // version needed
      Put16(out, entry.flags);
      Put16(out, entry.method);
      Put32(out, 0); // time and date
      Put32(out, entry.crc);
      Put32(out, size32(entry.compressed_size));
      Put32(out, entry.local_uncompressed_size >= 0
                     ? static_cast<std::uint32_t>(entry.local_uncompressed_size)
                     : size32(entry.uncompressed_size));
      // Only the length field changes, so a reader that trusts it lands inside or beyond the name
      // actually written.
      Put16(out, static_cast<std::uint32_t>(entry.local_name_size >= 0 ? entry.local_name_size
                                                                       : local_name.size()));
      Put16(out, static_cast<std::uint32_t>(local_extra.size()));
      out += local_name + local_extra + entry.payload;
    }

    Put32(central, 0x02014b50);
    Put16(central, 45); // version made by
    Put16(central, local_zip64 ? 45 : 20);
    Put16(central, entry.flags);
    Put16(central, entry.method);
    Put32(central, 0);
    Put32(central, entry.crc);
    Put32(central, size32(entry.compressed_size));
    Put32(central, size32(entry.uncompressed_size));
    Put16(central, static_cast<std::uint32_t>(entry.name.size()));
    // An empty central_extra means the central record repeats the local extra field.
    const std::string& central_extra =
        entry.central_extra.empty() ? local_extra : entry.central_extra;
    Put16(central, static_cast<std::uint32_t>(central_extra.size()));
    Put16(central, 0); // comment
    Put16(central, 0); // disk
    Put16(central, 0); // internal attributes
    Put32(central, 0); // external attributes
    Put32(central, offset);
    central += entry.name + central_extra;
  }
  // The central directory starts right after the last local record.
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // claimed_entries fills both the disk's count and the total count, while the directory size that
  // follows stays true.
  const auto count = static_cast<std::uint32_t>(
      options.claimed_entries >= 0 ? options.claimed_entries : entries.size());
  Put16(out, count);
  Put16(out, count);
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, options.central_offset >= 0 ? static_cast<std::uint32_t>(options.central_offset)
                                         : central_offset);
  Put16(out, static_cast<std::uint32_t>(options.comment.size()));
  out += options.comment;
  return out;
}

std::vector<std::pair<std::string, std::string>> SeedArchives() {
  const std::string text = "hello, seed\n";
  CraftedEntry bad_crc = Stored("entry", text);
  // Flipping the lowest CRC bit makes the stored bytes fail their check.
  bad_crc.crc ^= 1;
  CraftedEntry encrypted = Stored("entry", text);
  // Flag bit 0 marks the entry as encrypted, though its payload is plain.
  encrypted.flags |= 1;
  CraftedEntry zip64 = Deflated("entry", text);
  zip64.zip64_sizes = true;
  CraftedEntry shared = Stored("b", text);
  // Entry "b" reuses the local header of "a", so the two names also disagree.
  shared.shares_previous_data = true;
  CraftedEntry over_long = Stored("entry", text);
  over_long.method = 8;
  // Well formed apart from the 288 and 32 counts, which zlib refuses.
  over_long.payload = DynamicBlock(text, 288, 32);
  over_long.compressed_size = over_long.payload.size();
  CraftedEntry bzip2 = Stored("entry", "BZh91AY&SY");
  bzip2.method = 12;
  return {
      {"stored", CraftZip({Stored("a", text), Stored("dir/", ""), Stored("empty.txt", "")})},
      {"deflated", CraftZip({Deflated("hello.txt", text + text + text)}, {"a comment"})},
      {"bad_crc", CraftZip({bad_crc})},
      {"encrypted", CraftZip({encrypted})},
      {"zip64_sizes", CraftZip({zip64})},
      {"overlapping", CraftZip({Stored("a", text), shared})},
      {"claims_more_entries", CraftZip({Stored("a", text)}, {"", 3})},
      {"over_long_code_counts", CraftZip({over_long})},
      {"bzip2", CraftZip({bzip2})},
  };
}

} // namespace zelfs::testing
