// Fuzz target: any bytes as a zip archive, read from memory.
//
// First, every entry of the archive (in directory order, up to a limit) is read twice: the
// library's way and the reference way (minizip and zlib decoding, judged by the same entry
// rule). The two must agree, but for the short list of allowed differences that
// CompareReadings knows; any other disagreement aborts.
//
// Then the archive is opened as a file system, as a host sees it. A fixed set of names, and
// the names the input itself holds (read from its central directory and local headers),
// are opened, read whole, sought and read again. Where the rules say results must agree,
// they are checked: the bytes read equal the entry's length, a second open returns the same
// bytes, and a seek followed by a read returns the same bytes as the first read did there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/zip/zip_fs.h"
#include "read_every_entry.h"
#include "support/memory_reader.h"
#include "support/reference_entry.h"
#include "text/cp437.h"

namespace {

[[noreturn]] void Broken(const char* rule, const std::string& name) {
  std::fprintf(stderr, "rule broken: %s (entry '%s')\n", rule, name.c_str());
  std::abort();
}

void Check(bool holds, const char* rule, const std::string& name) {
  if (!holds) {
    Broken(rule, name);
  }
}

// Names found in the input: central directory records (PK\1\2, name at 46, its length at
// 28), local headers (PK\3\4, name at 30, its length at 26) and Unicode Path fields, and
// their readings as code page 437.
std::set<std::string> NamesIn(const std::uint8_t* data, std::size_t size) {
  std::set<std::string> names;
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(data[at] | data[at + 1] << 8); };
  for (std::size_t i = 0; i + 4 <= size && names.size() < 16; ++i) {
    if (data[i] != 'P' || data[i + 1] != 'K') {
      continue;
    }
    std::size_t length_at = 0;
    std::size_t name_at = 0;
    if (data[i + 2] == 1 && data[i + 3] == 2) {
      length_at = i + 28;
      name_at = i + 46;
    } else if (data[i + 2] == 3 && data[i + 3] == 4) {
      length_at = i + 26;
      name_at = i + 30;
    } else {
      continue;
    }
    if (length_at + 2 <= size) {
      const std::size_t length = u16(length_at);
      if (name_at + length <= size) {
        names.emplace(reinterpret_cast<const char*>(data + name_at), length);
      }
    }
  }
  // The names of Unicode Path extra fields (0x7075: size, version 1, CRC-32, name).
  for (std::size_t i = 0; i + 9 <= size && names.size() < 24; ++i) {
    if (data[i] == 0x75 && data[i + 1] == 0x70 && data[i + 4] == 1) {
      const std::size_t field = u16(i + 2);
      if (field >= 5 && i + 4 + field <= size) {
        names.emplace(reinterpret_cast<const char*>(data + i + 9), field - 5);
      }
    }
  }
  // And every name read as code page 437, as a host may spell it.
  std::set<std::string> spelt;
  for (const std::string& name : names) {
    spelt.insert(zelfs::Cp437ToUtf8(name));
  }
  names.insert(spelt.begin(), spelt.end());
  return names;
}

std::vector<std::uint8_t> ReadWhole(zelfs::IFile& file) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[4096];
  for (std::int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

constexpr std::int32_t kSeekSet = 0;
constexpr std::int32_t kSeekEnd = 2;

void Exercise(zelfs::IFileSystem& fs, const std::string& name) {
  std::unique_ptr<zelfs::IFile> file = fs.OpenFile(name.c_str(), 0);
  if (file == nullptr) {
    return;
  }
  const std::vector<std::uint8_t> bytes = ReadWhole(*file);
  Check(file->IsEof() == 1, "a whole read ends at the end", name);
  Check(file->Seek(0, kSeekEnd) == 0, "seeking to the end succeeds", name);
  Check(file->GetPosition() == static_cast<std::int32_t>(bytes.size()),
        "the bytes read equal the entry's length", name);
  Check(file->Write("x", 1) == 0, "an archive file takes no writes", name);

  // Seek into the middle and read again: the same bytes as the first read there.
  const std::size_t middle = bytes.size() / 2;
  if (!bytes.empty()) {
    Check(file->Seek(static_cast<std::int32_t>(middle), kSeekSet) == 0,
          "seeking inside the entry succeeds", name);
    Check(file->GetPosition() == static_cast<std::int32_t>(middle),
          "the position is where the seek went", name);
    const std::vector<std::uint8_t> tail = ReadWhole(*file);
    Check(tail.size() == bytes.size() - middle &&
              std::memcmp(tail.data(), bytes.data() + middle, tail.size()) == 0,
          "a seek and re-read returns the same bytes", name);
  }

  std::unique_ptr<zelfs::IFile> again = fs.OpenFile(name.c_str(), 1);
  Check(again != nullptr, "a name that opened once opens again", name);
  Check(ReadWhole(*again) == bytes, "a second open returns the same bytes", name);
}

// Reads every entry (up to a limit) the library's way and the reference way, after checking
// that the library's directory is minizip's.
void CompareEveryEntry(const std::string& bytes) {
  constexpr std::size_t kMaxEntries = 64;
  zelfs::ArchiveIo io(std::make_unique<zelfs::testing::MemoryReader>(bytes));
  const zelfs::UnzipHandle archive = zelfs::OpenUnzip(io);
  auto fs = zelfs::OpenArchive("fuzz.zip", std::make_unique<zelfs::testing::MemoryReader>(bytes));
  if (!archive || !fs) {
    // Where minizip refuses a zip64 archive behind a prefix, or the last part of a split
    // archive, the library reads it as other readers do; nothing else opens that minizip
    // refuses.
    Check(!archive == !fs || (fs && (fs->place().behind_prefix || fs->place().split)),
          "the library opens what minizip opens", "");
    return;
  }
  if (fs->place().behind_prefix) {
    // minizip reads no entry of a zip64 archive behind a prefix; the library reads it as
    // other readers do, so there is nothing to compare with.
    Check(unzGoToFirstFile(archive.get()) != UNZ_OK, "only where minizip reads nothing", "");
    return;
  }
  const std::string directories =
      zelfs::testing::CompareDirectories(fs->directory(), archive.get(), kMaxEntries);
  Check(directories.empty(), "the library's directory is minizip's", directories);

  const auto entries = fs->directory().Entries();
  std::size_t count = 0;
  for (int status = unzGoToFirstFile(archive.get());
       status == UNZ_OK && count < kMaxEntries && count < entries.size();
       status = unzGoToNextFile(archive.get()), ++count) {
    const zelfs::SharedBytes library = fs->ReadEntry(*entries[count]);
    const std::uint64_t local_header = fs->place().prefix + entries[count]->local_header;
    const zelfs::SharedBytes reference =
        zelfs::testing::ReadCurrentEntryReference(archive.get(), io, local_header);
    const auto comparison =
        zelfs::testing::CompareReadings(archive.get(), io, library, reference, local_header);
    if (!comparison.agree && comparison.reason == nullptr) {
      Broken(library ? "the library reads an entry the reference refuses"
                     : "the reference reads an entry the library refuses",
             "#" + std::to_string(count));
    }
    if (!comparison.agree && std::getenv("ZELFS_FUZZ_SHOW_DIFFERENCES") != nullptr) {
      std::fprintf(stderr, "allowed difference: %s\n", comparison.reason);
    }
  }
}

// Names of the test fixtures and seeds, and a few that no archive should hold.
const char* const kFixedNames[] = {
    "a",       "entry",      "hello.txt",    "dir/",    "dir/file.txt", "empty.txt",
    "e/00000", "stored.txt", "deflated.bin", "../evil", "/absolute",    "",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CompareEveryEntry(bytes);

  auto fs = zelfs::OpenArchive("fuzz.zip", std::make_unique<zelfs::testing::MemoryReader>(bytes));
  if (fs != nullptr) {
    std::set<std::string> names = NamesIn(data, size);
    names.insert(std::begin(kFixedNames), std::end(kFixedNames));
    for (const std::string& name : names) {
      Exercise(*fs, name);
    }
    // An entry of a split archive may lie in a part that is not there.
    zelfs::fuzzing::WalkEveryFolder(*fs, fs->place().split);
  }
  return 0;
}
