#include "archive/zip/central_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zip/zip_fs.h"
#include "support/archives.h"
#include "support/memory_reader.h"
#include "support/reference_entry.h"

namespace zelfs {
namespace {

using testing::CraftOptions;
using testing::CraftZip;
using testing::Stored;

void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}
void Put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// The entries a, b and c, with what the end record claims about them.
std::string Abc(const CraftOptions& options = {}) {
  return CraftZip({Stored("a", "A"), Stored("b", "B"), Stored("c", "C")}, options);
}

// The only directory record of archive, with its comment's length set to length (so that
// the walk's next record lies past it).
std::string WithRecordCommentLength(std::string archive, std::uint16_t length) {
  const auto record = archive.find("PK\x01\x02");
  archive[record + 32] = static_cast<char>(length & 0xff);
  archive[record + 33] = static_cast<char>(length >> 8);
  return archive;
}

// The entries a and then far, whose record takes its local header's offset from a zip64
// field: 2^48 beyond its own, past any file there is (an index that kept only the offset's
// low bits would read far's bytes from its own local header).
std::string FarLocalHeader() {
  const std::string a = CraftZip({Stored("a", "A")});
  testing::CraftedEntry far = Stored("far", "F");
  Put16(far.central_extra, 0x0001);
  Put16(far.central_extra, 8);
  Put64(far.central_extra, (std::uint64_t{1} << 48) + a.find("PK\x01\x02"));
  std::string archive = CraftZip({Stored("a", "A"), far});
  const auto record = archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 4);
  for (int i = 0; i < 4; ++i) {
    archive[record + 42 + i] = '\xff';
  }
  return archive;
}

// An entry whose directory record takes its compressed size from a zip64 field that
// declares fewer bytes than minizip reads from it: minizip reads the next field from where
// its reading stopped.
testing::CraftedEntry ShortZip64Field() {
  testing::CraftedEntry entry = Stored("z", "Z");
  entry.zip64_sizes = true;
  Put16(entry.central_extra, 0x0001);
  Put16(entry.central_extra, 8); // declares one value; both sizes are read
  Put64(entry.central_extra, entry.uncompressed_size);
  Put64(entry.central_extra, entry.compressed_size);
  return entry;
}

// The archive's directory as the library reads it, against minizip's walk of it; then what
// opening each name gives ("<null>" for nothing).
TEST(CentralDirectoryTest, WalksAndFindsAsMinizipDoes) {
  const std::string null = "<null>";
  const std::string long_name(300, 'x');
  testing::CraftedEntry nul_inside = Stored(std::string("ab\0cd", 5), "N");
  struct Row {
    const char* name;
    std::string archive;
    std::vector<std::pair<std::string, std::string>> opens;
  };
  const Row rows[] = {
      {"counted", Abc(), {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", null}}},
      // A count of 0 or 0xffff is no count: minizip reads records while it can.
      {"claims_none", Abc({"", 0}), {{"a", "A"}, {"c", "C"}}},
      {"claims_0xffff", Abc({"", 0xffff}), {{"a", "A"}, {"c", "C"}}},
      {"claims_fewer", Abc({"", 2}), {{"b", "B"}, {"c", null}}},
      {"claims_more", Abc({"", 5}), {{"c", "C"}}},
      {"duplicate_names",
       CraftZip({Stored("a", "first"), Stored("a", "second")}),
       {{"a", "first"}}},
      {"long_name_without_nul",
       CraftZip({Stored(long_name, "L")}),
       {{long_name, null}, {long_name.substr(0, 255), null}}},
      {"nul_inside_a_name", CraftZip({nul_inside}), {{"ab", "N"}}},
      {"zip64_field_shorter_than_its_values",
       CraftZip({ShortZip64Field(), Stored("b", "B")}),
       {{"z", "Z"}, {"b", "B"}}},
      // The last record runs past the end of the file, where minizip reads zeros: it is an
      // entry with an empty name (whose local header, at offset 0, is a's).
      {"record_past_the_end_of_the_file",
       WithRecordCommentLength(
           CraftZip({Stored("a", "A")}, {std::string("PK\x01\x02\x14\x00", 6), 2}), 22),
       {{"a", "A"}, {"", null}}},
      {"prefix_before_the_archive", std::string(100, '#') + Abc(), {{"a", "A"}, {"c", "C"}}},
      {"local_header_far_past_the_end", FarLocalHeader(), {{"a", "A"}, {"far", null}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto fs =
        OpenArchive("crafted.zip", std::make_unique<testing::MemoryReader>(row.archive));
    ASSERT_NE(fs, nullptr);
    ArchiveIo io(std::make_unique<testing::MemoryReader>(row.archive));
    const UnzipHandle archive = OpenUnzip(io);
    ASSERT_NE(archive, nullptr);
#ifdef ZELFS_MINIZIP_BUNDLED
    // Record by record as the minizip the walk mirrors (an installed minizip of another
    // release may read a malformed record otherwise).
    EXPECT_EQ(testing::CompareDirectories(fs->directory(), archive.get(), 1000), "");
#endif
    for (const auto& [name, expected] : row.opens) {
      const auto file = fs->OpenFile(name.c_str(), 0);
      std::string bytes(16, '\0');
      bytes.resize(file ? static_cast<std::size_t>(file->Read(bytes.data(), 16)) : 0);
      EXPECT_EQ(file ? bytes : null, expected) << "opening '" << name << "'";
    }
  }
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value & 0xffff));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The archive of entries with zip64 end records, its offsets counted from its own start,
// behind prefix (as a self-extractor's stub is put in front of an archive). The plain end
// record repeats what fits in it, as Python's writer does, or (deferred) leaves it all to
// the zip64 one, as Info-ZIP's zip -fz does.
std::string Zip64Behind(const std::string& prefix,
                        const std::vector<testing::CraftedEntry>& entries, bool deferred = false) {
  std::string archive = CraftZip(entries);
  const std::string end = archive.substr(archive.size() - 22);
  archive.resize(archive.size() - 22); // local headers and directory
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(end[at]) |
                                      static_cast<unsigned char>(end[at + 1]) << 8 |
                                      static_cast<unsigned char>(end[at + 2]) << 16 |
                                      static_cast<unsigned char>(end[at + 3]) << 24);
  };
  const std::uint64_t zip64_end_at = archive.size();
  Put32(archive, 0x06064b50);
  Put64(archive, 44);
  Put16(archive, 45);
  Put16(archive, 45);
  Put32(archive, 0);
  Put32(archive, 0);
  Put64(archive, entries.size());
  Put64(archive, entries.size());
  Put64(archive, u32(12)); // directory size
  Put64(archive, u32(16)); // directory offset
  Put32(archive, 0x07064b50);
  Put32(archive, 0);
  Put64(archive, zip64_end_at); // without the prefix, as the archive was written
  Put32(archive, 1);
  if (deferred) {
    archive += end.substr(0, 8); // signature, disk numbers
    Put16(archive, 0xffff);
    Put16(archive, 0xffff);
    Put32(archive, 0xffffffff);
    Put32(archive, 0xffffffff);
    Put16(archive, 0);
  } else {
    archive += end;
  }
  return prefix + archive;
}

// minizip reads no entry of a zip64 archive behind a prefix (it takes the locator's offset
// as absolute), and refuses the archive outright when its end record leaves everything to
// the zip64 one; the library reads both as Python and Info-ZIP do, and reads the same
// archives without a prefix minizip's way, unchanged.
TEST(CentralDirectoryTest, Zip64ArchiveBehindAPrefixReadsAsOtherReadersDo) {
  const std::vector<testing::CraftedEntry> entries = {
      Stored("a", "A"), testing::Deflated("b", std::string(1000, 'b'))};
  for (const auto& [prefix, deferred] : {std::pair<std::string, bool>{"", false},
                                         {"MZ stub" + std::string(93, '.'), false},
                                         {"", true},
                                         {"MZ stub" + std::string(93, '.'), true}}) {
    SCOPED_TRACE(::testing::Message() << prefix.size() << (deferred ? " deferred" : ""));
    const std::string bytes = Zip64Behind(prefix, entries, deferred);
    ArchiveIo io(std::make_unique<testing::MemoryReader>(bytes));
    EXPECT_EQ(OpenUnzip(io) == nullptr, deferred && !prefix.empty()); // what minizip opens
    const auto fs = OpenArchive("z64.zip", std::make_unique<testing::MemoryReader>(bytes));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->place().behind_prefix, !prefix.empty());
    EXPECT_EQ(fs->place().prefix, prefix.size());
    for (const auto& [name, expected] :
         {std::pair<std::string, std::string>{"a", "A"}, {"b", std::string(1000, 'b')}}) {
      const auto file = fs->OpenFile(name.c_str(), 0);
      ASSERT_NE(file, nullptr) << name;
      std::string read(2000, '\0');
      read.resize(static_cast<std::size_t>(file->Read(read.data(), 2000)));
      EXPECT_EQ(read, expected);
    }
  }
  // A locator that says the archive spans several disks (or that its zip64 end record is on
  // another disk) leaves only the plain end record, as minizip reads it without a prefix:
  // an end record that leaves everything to the zip64 one is refused, behind a prefix too.
  for (const std::size_t field : {4u, 16u}) { // the record's disk; the count of disks
    for (const std::string& prefix : {std::string(), "MZ stub" + std::string(93, '.')}) {
      for (const bool deferred : {false, true}) {
        SCOPED_TRACE(::testing::Message() << field << " " << prefix.size() << " " << deferred);
        std::string spanning = Zip64Behind(prefix, entries, deferred);
        spanning[spanning.size() - 22 - 20 + field] = 2;
        if (prefix.empty()) {
          ArchiveIo io(std::make_unique<testing::MemoryReader>(spanning));
          EXPECT_EQ(OpenUnzip(io) == nullptr, deferred);
        }
        EXPECT_EQ(OpenArchive("disks.zip", std::make_unique<testing::MemoryReader>(spanning)) ==
                      nullptr,
                  deferred);
      }
    }
  }
  // A zip64 end record whose directory cannot lie before it: no prefix is made up.
  std::string bad = Zip64Behind("prefix", entries);
  bad[bad.size() - 22 - 20 - 56 + 48] = static_cast<char>(0x7f); // the directory's offset
  const auto fs = OpenArchive("bad.zip", std::make_unique<testing::MemoryReader>(bad));
  ASSERT_NE(fs, nullptr);
  EXPECT_FALSE(fs->place().behind_prefix);
  EXPECT_EQ(fs->OpenFile("a", 0), nullptr);
}

// An entry stored as stored_name, with an Info-ZIP Unicode Path field naming it utf8_name
// whose CRC-32 is that of the stored name (or not, when honest is false).
testing::CraftedEntry WithUnicodePath(const std::string& stored_name, const std::string& bytes,
                                      const std::string& utf8_name, bool honest = true) {
  testing::CraftedEntry entry = Stored(stored_name, bytes);
  std::string field;
  field += '\x01';
  Put32(field, testing::Crc32(stored_name) ^ (honest ? 0u : 1u));
  field += utf8_name;
  Put16(entry.central_extra, 0x7075);
  Put16(entry.central_extra, static_cast<std::uint16_t>(field.size()));
  entry.central_extra += field;
  return entry;
}

testing::CraftedEntry Flagged(testing::CraftedEntry entry, std::uint16_t flags) {
  entry.flags = flags;
  return entry;
}

// Names as other readers list them: the Unicode Path field's name when its CRC-32 vouches
// for it, and a name stored in code page 437 by its reading; the stored bytes always win.
TEST(CentralDirectoryTest, NamesAsOtherReadersListThem) {
  constexpr std::uint16_t kUtf8Flag = 0x800;
  const std::string null = "<null>";
  const std::string u_umlaut = "\xc3\xbc"; // ü in UTF-8
  struct Row {
    const char* name;
    std::vector<testing::CraftedEntry> entries;
    std::vector<std::pair<std::string, std::string>> opens;
  };
  const Row rows[] = {
      {"unicode_path",
       {WithUnicodePath("x.txt", "X", u_umlaut + ".txt")},
       {{u_umlaut + ".txt", "X"}, {"x.txt", "X"}}},
      {"unicode_path_for_another_name",
       {WithUnicodePath("x.txt", "X", u_umlaut + ".txt", false)},
       {{u_umlaut + ".txt", null}, {"x.txt", "X"}}},
      {"empty_unicode_path", {WithUnicodePath("x.txt", "X", "")}, {{"", null}, {"x.txt", "X"}}},
      {"cp437", {Stored("\x81.txt", "C")}, {{u_umlaut + ".txt", "C"}, {"\x81.txt", "C"}}},
      {"cp437_flagged_utf8",
       {Flagged(Stored("\x81.txt", "C"), kUtf8Flag)},
       {{u_umlaut + ".txt", null}, {"\x81.txt", "C"}}},
      {"stored_name_wins",
       {WithUnicodePath("x.txt", "alias", u_umlaut + ".txt"),
        Flagged(Stored(u_umlaut + ".txt", "stored"), kUtf8Flag)},
       {{u_umlaut + ".txt", "stored"}}},
      {"first_other_spelling_wins",
       {Stored("\x81.txt", "cp437"), WithUnicodePath("y.txt", "alias", u_umlaut + ".txt")},
       {{u_umlaut + ".txt", "cp437"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = CraftZip(row.entries);
    const auto fs = OpenArchive("names.zip", std::make_unique<testing::MemoryReader>(bytes));
    ASSERT_NE(fs, nullptr);
    for (const auto& [name, expected] : row.opens) {
      const auto file = fs->OpenFile(name.c_str(), 0);
      std::string read(16, '\0');
      read.resize(file ? static_cast<std::size_t>(file->Read(read.data(), 16)) : 0);
      EXPECT_EQ(file ? read : null, expected) << "opening '" << name << "'";
    }
  }
}

} // namespace
} // namespace zelfs
