#include "archive/open_archive.h"
#include "archive/zip/zip_fs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/zip/entry_rule.h"
#include "archive/zip_file.h"
#include "methods/decoder.h"
#include "methods/decoders.h"
#include "support/archives.h"
#include "support/concurrent_opens.h"
#include "support/memory_reader.h"
#include "support/temp_dir.h"

namespace zelfs {
namespace {

using testing::CraftedEntry;
using testing::CraftZip;
using testing::Deflated;
using testing::Stored;
using testing::TempDirTest;
using testing::WriteDisk;
using testing::WriteZip;
using testing::ZipEntry;
namespace fs = testing::fs;

// The whole content of a file, or nullopt-like "<null>" when there is no file.
std::string ReadAll(IFile* file) {
  if (file == nullptr) {
    return "<null>";
  }
  std::string bytes;
  char buffer[4096];
  for (std::int32_t got; (got = file->Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// A file method_archives.py wrote (at build time).
std::string MethodFile(const std::string& name) {
  std::ifstream in(ZELFS_METHODS_DIR "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Open(IFileSystem& fs, const char* name) {
  return ReadAll(fs.OpenFile(name, 0).get());
}

// The one entry, "data", of an archive method_archives.py wrote: its bytes, or "<null>".
std::string MethodEntry(const std::string& archive) {
  auto fs = OpenArchiveFS((ZELFS_METHODS_DIR "/" + archive).c_str());
  return fs != nullptr ? Open(*fs, "data") : "<the archive does not open>";
}

class ZipFSTest : public TempDirTest {
protected:
  // An archive written by minizip, opened.
  std::unique_ptr<IFileSystem> Archive(const std::vector<ZipEntry>& entries) {
    WriteZip(path(), entries);
    return OpenArchiveFS(dir_.u8("archive.zip").c_str());
  }
  // Crafted bytes as an archive, opened.
  std::unique_ptr<IFileSystem> Crafted(const std::string& bytes) {
    WriteDisk(path(), bytes);
    return OpenArchiveFS(dir_.u8("archive.zip").c_str());
  }
  fs::path path() const { return dir_.path() / "archive.zip"; }
};

TEST_F(ZipFSTest, OpensOnlyFilesThatAreZipArchives) {
  WriteZip(path(), {{"a", "x"}});
  WriteDisk(dir_.path() / "text.zip", "not a zip archive at all");
  fs::create_directory(dir_.path() / "folder.zip");
  EXPECT_NE(OpenArchiveFS(dir_.u8("archive.zip").c_str()), nullptr);
  EXPECT_EQ(OpenArchiveFS(dir_.u8("text.zip").c_str()), nullptr);
  EXPECT_EQ(OpenArchiveFS(dir_.u8("folder.zip").c_str()), nullptr);
  EXPECT_EQ(OpenArchiveFS(dir_.u8("missing.zip").c_str()), nullptr);
  EXPECT_EQ(OpenArchiveFS(nullptr), nullptr);
}

TEST_F(ZipFSTest, ReadsStoredAndDeflatedEntries) {
  std::string big;
  for (std::uint32_t i = 0; i < (5u << 20) + 3; ++i) {
    big += static_cast<char>((i * 2654435761u) >> 24); // poorly compressible
  }
  auto fs = Archive({{"stored.txt", "plain", false},
                     {"deflated.txt", std::string(10000, 'z')},
                     {"nested/dir/big.bin", big}});
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(Open(*fs, "stored.txt"), "plain");
  EXPECT_EQ(Open(*fs, "deflated.txt"), std::string(10000, 'z'));
  EXPECT_EQ(Open(*fs, "nested/dir/big.bin"), big); // grows past its first buffer
  EXPECT_EQ(Open(*fs, "missing.txt"), "<null>");
  EXPECT_EQ(Open(*fs, "nested/dir"), "<null>");
  EXPECT_EQ(fs->OpenFile(nullptr, 0), nullptr);
}

// After the first open the bytes come from memory: the archive is not read again. The
// entries are stored and larger than any stdio buffer, so that reading them again from the
// emptied archive would really fail.
TEST_F(ZipFSTest, ReopensComeFromTheCache) {
  std::string cached(1 << 16, '\0');
  std::string other(1 << 16, '\0');
  for (std::size_t i = 0; i < cached.size(); ++i) {
    cached[i] = static_cast<char>((i * 2654435761u) >> 24);
    other[i] = static_cast<char>((i * 40503u) >> 8);
  }
  auto fs = Archive({{"cached", cached, false}, {"never opened", other, false}});
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(Open(*fs, "cached"), cached);
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let an open archive be truncated";
#endif
  fs::resize_file(path(), 0);
  EXPECT_EQ(Open(*fs, "cached"), cached);
  EXPECT_EQ(Open(*fs, "never opened"), "<null>");
}

// An entry of 8 MiB or more is kept only while a file holds it: a second open meanwhile
// shares its bytes, an open after the last file closed reads and decodes it again. A
// smaller entry stays cached until the archive closes.
TEST_F(ZipFSTest, BigEntriesAreKeptWhileAFileHoldsThem) {
  std::string big(9 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>((i * 2654435761u) >> 27);
  }
  auto owned = std::make_unique<testing::CountingReader>(
      CraftZip({Deflated("big", big), Deflated("small", big.substr(0, 100000))}));
  const testing::CountingReader& reader = *owned;
  auto fs = OpenArchive("counted.zip", std::move(owned));
  ASSERT_NE(fs, nullptr);
  auto held = fs->OpenFile("big", 0);
  ASSERT_NE(held, nullptr);
  std::uint64_t before = reader.read();
  EXPECT_EQ(Open(*fs, "big"), big);
  EXPECT_EQ(reader.read(), before) << "shared while a file holds it";
  held.reset();
  EXPECT_EQ(Open(*fs, "big"), big);
  EXPECT_GT(reader.read(), before) << "decoded again once no file held it";
  EXPECT_EQ(Open(*fs, "small"), big.substr(0, 100000));
  before = reader.read();
  EXPECT_EQ(Open(*fs, "small"), big.substr(0, 100000));
  EXPECT_EQ(reader.read(), before) << "a small entry stays cached";
}

TEST_F(ZipFSTest, EachOpenIsAnIndependentCopy) {
  auto fs = Archive({{"entry", "0123456789"}});
  ASSERT_NE(fs, nullptr);
  auto first = fs->OpenFile("entry", 0);
  auto second = fs->OpenFile("entry", 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  char buffer[4];
  EXPECT_EQ(first->Read(buffer, 4), 4);
  EXPECT_EQ(second->GetPosition(), 0);
  EXPECT_EQ(ReadAll(second.get()), "0123456789");
  fs.reset(); // files outlive their file system
  EXPECT_EQ(ReadAll(first.get()), "456789");
}

TEST_F(ZipFSTest, EmptyAndDirectoryEntriesOpenAsEmptyFiles) {
  auto fs = Archive({{"empty.txt", ""}, {"folder/", "", false}});
  ASSERT_NE(fs, nullptr);
  for (const char* name : {"empty.txt", "folder/"}) {
    for (int round = 0; round < 2; ++round) { // from the archive, then from the cache
      SCOPED_TRACE(::testing::Message() << name << " round " << round);
      auto file = fs->OpenFile(name, 0);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->IsEof(), 1);
      EXPECT_EQ(ReadAll(file.get()), "");
    }
  }
}

TEST_F(ZipFSTest, ModeIsIgnoredAndWritingDoesNothing) {
  auto fs = Archive({{"entry", "bytes"}});
  ASSERT_NE(fs, nullptr);
  auto file = fs->OpenFile("entry", 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("XXXXX", 5), 0);
  EXPECT_EQ(ReadAll(file.get()), "bytes");
  EXPECT_EQ(Open(*fs, "entry"), "bytes");
}

// Two entries of one name: the first in the central directory is the one that opens.
// A stored name with a NUL inside is looked up as the text before the NUL.
TEST_F(ZipFSTest, LookupsFollowMinizip) {
  auto fs = Crafted(CraftZip({Stored("twice", "first"), Stored("twice", "second"),
                              Stored(std::string("cut\0tail", 8), "cut at NUL")}));
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(Open(*fs, "twice"), "first");
  EXPECT_EQ(Open(*fs, "cut"), "cut at NUL");
}

// Names compare as minizip's default does: with case on Unix; on Windows without case, so
// two names differing only in case both open (the first entry of that name in the
// directory) and are cached as two names holding the same bytes.
TEST_F(ZipFSTest, NamesCompareAsMinizipDoes) {
  auto fs = Archive({{"Readme.txt", "mixed"}, {"a.txt", "lower"}, {"A.txt", "upper"}});
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(Open(*fs, "Readme.txt"), "mixed");
  EXPECT_EQ(Open(*fs, "a.txt"), "lower");
#ifdef _WIN32
  EXPECT_EQ(Open(*fs, "README.TXT"), "mixed");
  EXPECT_EQ(Open(*fs, "A.txt"), "lower");
#else
  EXPECT_EQ(Open(*fs, "README.TXT"), "<null>");
  EXPECT_EQ(Open(*fs, "A.txt"), "upper");
#endif
}

// Archives with one property each, as minizip's writer would never make them.
TEST_F(ZipFSTest, CraftedArchives) {
  const std::string text = "crafted entry bytes\n";
  const std::string valid = CraftZip({Stored("entry", text)});

  auto spoiled = [&](auto change, bool deflate = false) {
    CraftedEntry entry = deflate ? Deflated("entry", text) : Stored("entry", text);
    change(entry);
    return CraftZip({entry});
  };
  struct Row {
    const char* name;
    std::string archive;
    bool opens;       // the archive opens
    std::string read; // what "entry" reads, or "<null>"
  };
  const Row rows[] = {
      {"valid", valid, true, text},
      {"deflated", CraftZip({Deflated("entry", text)}), true, text},
      {"not_a_zip", "PK\x03\x04 but nothing else of a zip archive", false, ""},
      {"truncated", valid.substr(0, valid.size() / 2), false, ""},
      {"no_entries", CraftZip({}), false, ""}, // a limit of minizip: refused at open
      {"wrong_crc", spoiled([](CraftedEntry& e) { e.crc ^= 1; }), true, "<null>"},
      {"wrong_crc_deflated", spoiled([](CraftedEntry& e) { e.crc ^= 1; }, true), true, "<null>"},
      {"encrypted_flag", spoiled([](CraftedEntry& e) { e.flags |= 1; }), true, "<null>"},
      {"lying_sizes_3_GiB",
       spoiled([](CraftedEntry& e) { e.uncompressed_size = 3ull << 30; }, true), true, "<null>"},
      {"declares_fewer_bytes", spoiled([](CraftedEntry& e) { e.uncompressed_size = 5; }, true),
       true, "<null>"},
      // The stream holds more than declared, and the CRC-32 is that of the declared bytes:
      // still not exactly the entry (a reader that stops at the declared size, as minizip
      // does, would hand out a truncated file).
      {"declares_fewer_bytes_with_their_crc",
       spoiled(
           [&](CraftedEntry& e) {
             e.uncompressed_size = 5;
             e.crc = testing::Crc32(text.substr(0, 5));
           },
           true),
       true, "<null>"},
      {"declared_size_4_GiB",
       spoiled(
           [](CraftedEntry& e) {
             e.uncompressed_size = 4ull << 30;
             e.zip64_sizes = true;
           },
           true),
       true, "<null>"},
      {"zip64_sizes_in_extra", spoiled([](CraftedEntry& e) { e.zip64_sizes = true; }), true, text},
      {"zip64_sizes_in_extra_deflated",
       spoiled([](CraftedEntry& e) { e.zip64_sizes = true; }, true), true, text},
      {"unknown_method", spoiled([](CraftedEntry& e) { e.method = 99; }), true, "<null>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto fs = Crafted(row.archive);
    ASSERT_EQ(fs != nullptr, row.opens);
    if (fs != nullptr) {
      EXPECT_EQ(Open(*fs, "entry"), row.read);
      EXPECT_EQ(Open(*fs, "entry"), row.read); // a failure is not cached either
    }
  }
}

// Archives from Python's zipfile (written at build time): another writer's habits.
TEST_F(ZipFSTest, ForeignWriter) {
  std::string cycle;
  for (int i = 0; i < 100000; ++i) {
    cycle += static_cast<char>(i % 251);
  }
  std::string bytes256;
  for (int i = 0; i < 256; ++i) {
    bytes256 += static_cast<char>(i);
  }
  std::string first;
  for (int i = 0; i < 1000; ++i) {
    first += "first\n";
  }
  const struct {
    const char* archive;
    const char* name;
    std::string read;
  } rows[] = {
      {"foreign.zip", "stored.txt", "stored bytes\n"},
      {"foreign.zip", "deflated.bin", cycle},
      {"foreign.zip", "r\xC3\xA9pertoire/na\xC3\xAFve \xF0\x9F\x98\x80.txt", "UTF-8 name\n"},
      {"streamed.zip", "a.txt", first}, // entries with data descriptors
      {"streamed.zip", "b.bin", bytes256},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.archive << " " << row.name);
    auto fs = OpenArchiveFS((std::string(ZELFS_FOREIGN_DIR) + "/" + row.archive).c_str());
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(Open(*fs, row.name), row.read);
  }
}

// One archive per compression method and payload, by that method's real writer where one
// is here (method_archives.py, at build time): a stream larger than one read, one that
// compresses far past the ratio a declared size is trusted to, and the first one damaged
// three ways. A method the build does not decode is refused.
TEST_F(ZipFSTest, ReadsEveryMethodTheBuildDecodes) {
  const std::string text = MethodFile("text.bin");
  const std::string run = MethodFile("run.bin");
  ASSERT_GT(text.size(), 500000u); // the payloads were written
  const struct {
    const char* method;
    bool built;
  } methods[] = {
#ifdef ZELFS_HAVE_BZIP2
      {"bzip2", true},
#else
      {"bzip2", false},
#endif
#ifdef ZELFS_HAVE_LZMA
      {"lzma", true},      {"xz", true}, {"ppmd", true},
#else
      {"lzma", false},      {"xz", false}, {"ppmd", false},
#endif
#ifdef ZELFS_HAVE_ZSTD
      {"zstd", true},
#else
      {"zstd", false},
#endif
#ifdef ZELFS_HAVE_DEFLATE64
      {"deflate64", true},
#else
      {"deflate64", false},
#endif
  };
  for (const auto& method : methods) {
    const struct {
      const char* kind;
      std::string read;
    } rows[] = {
        {"text", method.built ? text : "<null>"},
        {"run", method.built ? run : "<null>"},
        {"crc", "<null>"},  // the CRC-32 does not match the stream
        {"cut", "<null>"},  // the stream stops halfway
        {"long", "<null>"}, // the stream goes on past the declared size
    };
    for (const auto& row : rows) {
      const std::string archive = std::string(method.method) + "-" + row.kind + ".zip";
      EXPECT_EQ(MethodEntry(archive), row.read) << archive;
    }
  }
  // xz, as `xz -dc` (liblzma) reads the same bytes: each block follows the one before it in
  // the entry's buffer; a block behind a branch filter, far past 64:1, in blocks of an odd
  // size; every stream in turn, with stream padding between and after them.
  const std::string filtered = MethodFile("filtered.bin");
#ifdef ZELFS_HAVE_LZMA
  const bool xz = true;
#else
  const bool xz = false;
#endif
  const struct {
    const char* archive;
    std::string read;
  } xz_rows[] = {
      {"xz-blocks.zip", text},
      {"xz-x86.zip", filtered},
      {"xz-arm.zip", filtered},
      {"xz-armthumb.zip", filtered},
      {"xz-arm64.zip", filtered},
      {"xz-powerpc.zip", filtered},
      {"xz-ia64.zip", filtered},
      {"xz-sparc.zip", filtered},
      {"xz-delta.zip", filtered},
      {"xz-streams.zip", text},
      {"xz-padded.zip", text},
      {"xz-garbage.zip", "<null>"},     // a stream, then bytes that are not xz
      {"xz-cut-second.zip", "<null>"},  // a whole stream, then one cut short
      {"xz-odd-padding.zip", "<null>"}, // padding must come in 4 bytes
      // PPMd, as 7-Zip writes it, at the least order in 1 MiB (the model fills and
      // restarts) and the most in 16 MiB.
      {"ppmd-o2.zip", text},
      {"ppmd-o16.zip", text},
  };
  for (const auto& row : xz_rows) {
    EXPECT_EQ(MethodEntry(row.archive), xz ? row.read : "<null>") << row.archive;
  }
  // A restoration method this build leaves out (freeze, as 7-Zip does) is not supported;
  // one that PPMd does not define is damage.
  for (const auto& [archive, cause] :
       {std::pair{"/ppmd-restore-2.zip", Cause::kUnsupported},
        std::pair{"/ppmd-restore-3.zip", xz ? Cause::kDamaged : Cause::kUnsupported}}) {
    auto fs = OpenArchiveFS((std::string(ZELFS_METHODS_DIR) + archive).c_str());
    ASSERT_NE(fs, nullptr);
    Failure why;
    EXPECT_EQ(fs->OpenFile("data", 0, why), nullptr) << archive;
    EXPECT_EQ(why.cause, cause) << archive;
  }
  // A header that asks for the most model memory, 256 MiB: had where it can be, and else
  // the entry is null (a 32-bit process may not have it in one piece), never an abort.
  auto greedy = OpenArchiveFS(ZELFS_METHODS_DIR "/ppmd-greedy.zip");
  ASSERT_NE(greedy, nullptr);
  Failure why;
  const auto file = greedy->OpenFile("data", 0, why);
  if (file == nullptr && xz) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(why.cause, Cause::kNoMemory);
  } else if (xz) {
    EXPECT_EQ(ReadAll(file.get()), text);
  }
}

// PKZIP's legacy methods, as legacy_writers.py writes them (what unzip -p reads back, for
// shrink and implode): shrink with partial clears (eager ones too), implode with each dictionary
// size, with and without its literal tree, reduce at each compression factor; runs far past 64:1;
// and each damaged the three ways. Reduce only where the build reads it.
TEST_F(ZipFSTest, ReadsPkzipsLegacyMethods) {
  const std::string text = MethodFile("legacy-text.bin");
  const std::string run = MethodFile("legacy-run.bin");
  const std::string coin = MethodFile("legacy-ab.bin");
  ASSERT_EQ(text.size(), 100000u);
#ifdef ZELFS_HAVE_REDUCE
  const bool reduce = true;
#else
  const bool reduce = false;
#endif
  const struct {
    const char* archive;
    std::string read;
  } rows[] = {
      {"shrink-text.zip", text},
      {"shrink-run.zip", run},
      // What unzip reads from other writers: codes cleared right after they were written and
      // given again at once, an empty file as no codes, an escape after the last code.
      {"shrink-eager.zip", coin},
      {"shrink-empty.zip", ""},
      {"shrink-escape-1.zip", text.substr(0, 3000)},
      {"shrink-escape-2.zip", text.substr(0, 3000)},
      {"implode-0-text.zip", text},
      {"implode-2-text.zip", text},
      {"implode-4-text.zip", text},
      {"implode-6-text.zip", text},
      {"implode-6-run.zip", run},
      {"reduce-1-text.zip", reduce ? text : "<null>"},
      {"reduce-2-text.zip", reduce ? text : "<null>"},
      {"reduce-3-text.zip", reduce ? text : "<null>"},
      {"reduce-4-text.zip", reduce ? text : "<null>"},
      {"reduce-2-run.zip", reduce ? run : "<null>"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MethodEntry(row.archive), row.read) << row.archive;
  }
  for (const char* family : {"shrink", "implode", "reduce"}) {
    for (const char* damage : {"crc", "cut", "long"}) {
      const std::string archive = std::string(family) + "-" + damage + ".zip";
      EXPECT_EQ(MethodEntry(archive), "<null>") << archive;
    }
  }
}

// Reduce's decoder, built into every library though only a build that asks for it reads
// reduced entries: each compression factor's stream decodes to the text, and only whole.
TEST_F(ZipFSTest, ReduceDecoderReadsEachFactor) {
  const std::string text = MethodFile("legacy-text.bin");
  for (unsigned factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    // The one entry's stream lies between its local header (30 bytes and "data") and the
    // central directory (46 bytes and "data", then the 22-byte end record).
    const std::string archive = MethodFile("reduce-" + std::to_string(factor) + "-text.zip");
    ASSERT_GT(archive.size(), 34u + 50u + 22u);
    const std::string stream = archive.substr(34, archive.size() - 34 - 50 - 22);
    const auto decoder = MakeReduceDecoder(factor);
    std::string out(text.size(), '\0');
    for (const std::size_t cut : {stream.size(), stream.size() / 2}) {
      CompressedInput in(reinterpret_cast<const std::uint8_t*>(stream.data()), cut);
      std::size_t produced = 0;
      const Decoded result = decoder->Decode(
          in, text.size(), reinterpret_cast<std::uint8_t*>(out.data()), out.size(), produced);
      if (cut == stream.size()) {
        ASSERT_EQ(result, Decoded::kEnded);
        EXPECT_EQ(produced, text.size());
        EXPECT_TRUE(out == text);
      } else {
        EXPECT_EQ(result, Decoded::kBad);
      }
    }
  }
}

// A build without a method's code leaves the method out: its entries answer null (checked
// above); this says which are left out.
TEST_F(ZipFSTest, MethodsLeftOutOfThisBuild) {
  std::string left_out;
  for (const auto& [method, name] : {std::pair<std::uint16_t, const char*>{kBzip2, "bzip2"},
                                     {kLzma, "LZMA"},
                                     {kXz, "xz"},
                                     {kZstd, "Zstandard"},
                                     {kPpmd, "PPMd"},
                                     {kDeflate64, "Deflate64"}}) {
    if (!Decodes(method)) {
      left_out += left_out.empty() ? name : std::string(", ") + name;
    }
  }
  if (!left_out.empty()) {
    GTEST_SKIP() << "not in this build: " << left_out << " (their entries answer null)";
  }
}

// More than 65,535 entries need zip64's end records.
TEST_F(ZipFSTest, Zip64ArchiveWithManyEntries) {
  auto fs = OpenArchiveFS(ZELFS_FOREIGN_DIR "/many.zip");
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(Open(*fs, "e/69999"), "entry 69999\n");
  EXPECT_EQ(Open(*fs, "e/65536"), "entry 65536\n");
  EXPECT_EQ(Open(*fs, "e/00000"), "entry 0\n");
  EXPECT_EQ(Open(*fs, "e/70000"), "<null>");
}

// One archive file system, eight threads opening at once: each its share of many small
// entries, and every thread all of a few large ones, which are decoded once and shared.
TEST_F(ZipFSTest, ConcurrentOpensOnOneArchive) {
  std::vector<ZipEntry> small;
  std::vector<ZipEntry> large;
  testing::ConcurrentWorkload(400, 3, small, large);
  std::vector<ZipEntry> all = small;
  all.insert(all.end(), large.begin(), large.end());
  auto fs = Archive(all);
  ASSERT_NE(fs, nullptr);
  int wrong = 0;
  const auto kept = testing::OpenConcurrently(*fs, small, large, 8, wrong);
  EXPECT_EQ(wrong, 0);
  // Each large entry was decoded once: every thread's file holds the same bytes.
  for (std::size_t i = 0; i < large.size(); ++i) {
    for (const auto& files : kept) {
      ASSERT_EQ(files.size(), large.size());
      EXPECT_EQ(static_cast<ZipFile&>(*files[i]).bytes(),
                static_cast<ZipFile&>(*kept[0][i]).bytes());
    }
  }
}

// An archive in memory whose reads, once armed, are counted, each held until `waiting`
// reads have come or a second has passed.
class GatedReader final : public platform::PositionalReader {
public:
  GatedReader(std::string bytes, int waiting) : bytes_(std::move(bytes)), waiting_(waiting) {}

  void Arm() { armed_ = true; }
  int reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

  std::uint64_t Size() const override { return bytes_.Size(); }
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override {
    if (armed_) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++reads_;
      arrived_.notify_all();
      arrived_.wait_for(lock, std::chrono::seconds(1), [this] { return reads_ >= waiting_; });
    }
    return bytes_.ReadAt(into, count, offset);
  }

private:
  testing::MemoryReader bytes_;
  const int waiting_;
  std::atomic<bool> armed_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  int reads_ = 0;
};

// Eight threads ask for one entry at once; its first read is held until all eight have
// read too (as they would if each decoded it for itself), or a second has passed. The entry
// is read, and decoded, once: the others wait for that decoding and share its bytes.
TEST_F(ZipFSTest, ConcurrentOpensOfOneEntryDecodeItOnce) {
  constexpr int kThreads = 8;
  const std::string text(100000, 'x');
  auto owned = std::make_unique<GatedReader>(CraftZip({Deflated("entry", text)}), kThreads);
  GatedReader& reader = *owned;
  auto fs = OpenArchive("gated.zip", std::move(owned));
  ASSERT_NE(fs, nullptr);
  reader.Arm();
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] { right += Open(*fs, "entry") == text ? 1 : 0; });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(right, kThreads);
  EXPECT_EQ(reader.reads(), 1);
}

// Files share nothing with each other or their file system: four threads read at once.
TEST_F(ZipFSTest, FilesReadConcurrently) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 4; ++i) {
    entries.push_back(
        {"entry" + std::to_string(i), std::string(300000 + i, static_cast<char>('a' + i))});
  }
  auto fs = Archive(entries);
  ASSERT_NE(fs, nullptr);
  std::vector<std::unique_ptr<IFile>> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(fs->OpenFile(entries[i % 4].name.c_str(), 0));
    ASSERT_NE(files.back(), nullptr);
  }
  std::vector<std::string> read(files.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t f = static_cast<std::size_t>(t); f < files.size(); f += 4) {
        char buffer[777];
        for (std::int32_t got; (got = files[f]->Read(buffer, sizeof buffer)) > 0;) {
          read[f].append(buffer, static_cast<std::size_t>(got));
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    EXPECT_EQ(read[f], entries[f % 4].bytes) << f;
  }
}

} // namespace
} // namespace zelfs
