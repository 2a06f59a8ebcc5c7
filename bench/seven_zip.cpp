// 7z archives: the library against the LZMA SDK's own 7z code doing the least the same
// work takes, side by side in one process, interleaved (bench/seven_zip.py writes the
// archives and runs it).
//
//   seven_zip first-open ARCHIVE NAME [RUNS]  zelFSOpen + zelFSCreateFile of NAME, against
//                                             SzArEx_Open and SzAr_DecodeFolder of its block
//                                             from the archive held in memory
//   seven_zip read-all ARCHIVE [RUNS]         every file opened and read, in the archive's
//                                             order, against one decoding of each block
//   seven_zip open ARCHIVE [RUNS]             zelFSOpen alone, against SzArEx_Open
//   seven_zip peak-memory ARCHIVE NAME        how much the process's peak resident memory
//   seven_zip peak-memory-sdk ARCHIVE NAME    grows while NAME is opened and read once (by
//                                             the library; by SzAr_DecodeFolder of its block)
//
// Prints the medians of CPU time (this process's, per run) and their ratio; or the growth
// of peak memory, one measurement a process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

extern "C" {
#include "7z.h"
#include "7zCrc.h"
}

#include "interleaved.h"
#include "zelFSBase.h"

namespace {

void* Alloc(ISzAllocPtr, size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}
void Free(ISzAllocPtr, void* address) {
  std::free(address);
}
const ISzAlloc kAlloc = {Alloc, Free};

// The archive in memory, as the SDK's least work reads it.
struct MemoryStream {
  ISeekInStream vt;
  const std::string* bytes;
  std::uint64_t position = 0;
};

SRes MemoryRead(ISeekInStreamPtr p, void* buffer, size_t* size) {
  auto* self = reinterpret_cast<MemoryStream*>(const_cast<ISeekInStream*>(p));
  const std::uint64_t left =
      self->bytes->size() - std::min<std::uint64_t>(self->position, self->bytes->size());
  *size = static_cast<size_t>(std::min<std::uint64_t>(*size, left));
  std::copy_n(self->bytes->data() + self->position, *size, static_cast<char*>(buffer));
  self->position += *size;
  return SZ_OK;
}

SRes MemorySeek(ISeekInStreamPtr p, Int64* position, ESzSeek origin) {
  auto* self = reinterpret_cast<MemoryStream*>(const_cast<ISeekInStream*>(p));
  const Int64 base = origin == SZ_SEEK_SET   ? 0
                     : origin == SZ_SEEK_CUR ? static_cast<Int64>(self->position)
                                             : static_cast<Int64>(self->bytes->size());
  self->position = static_cast<std::uint64_t>(base + *position);
  *position = static_cast<Int64>(self->position);
  return SZ_OK;
}

// The archive held in memory, opened by the SDK.
struct SdkArchive {
  MemoryStream stream;
  CLookToRead2 look{};
  std::vector<Byte> buffer = std::vector<Byte>(1 << 16);
  CSzArEx db;

  explicit SdkArchive(const std::string& bytes) : stream{{MemoryRead, MemorySeek}, &bytes} {
    LookToRead2_CreateVTable(&look, False);
    look.buf = buffer.data();
    look.bufSize = buffer.size();
    look.realStream = &stream.vt;
    LookToRead2_INIT(&look);
    SzArEx_Init(&db);
    if (SzArEx_Open(&db, &look.vt, &kAlloc, &kAlloc) != SZ_OK) {
      std::fprintf(stderr, "the SDK cannot open the archive\n");
      std::exit(1);
    }
  }
  ~SdkArchive() { SzArEx_Free(&db, &kAlloc); }
  SdkArchive(const SdkArchive&) = delete;
  SdkArchive& operator=(const SdkArchive&) = delete;
};

// Opens the archive held in bytes with the SDK; then, when decode, each block (only the
// one of file first_file, when it is set) into a buffer of its own.
void SdkLeastWork(const std::string& bytes, bool decode, long first_file) {
  SdkArchive archive(bytes);
  const CSzArEx& db = archive.db;
  if (!decode) {
    return;
  }
  for (UInt32 folder = 0; folder < db.db.NumFolders; ++folder) {
    if (first_file >= 0 && db.FileToFolder[first_file] != folder) {
      continue;
    }
    // Not zeroed first: the decoder writes every byte.
    const auto size = static_cast<size_t>(SzAr_GetFolderUnpackSize(&db.db, folder));
    const std::unique_ptr<Byte[]> out(new Byte[size == 0 ? 1 : size]);
    if (SzAr_DecodeFolder(&db.db, folder, &archive.look.vt, db.dataPos, out.get(), size, &kAlloc) !=
        SZ_OK) {
      std::fprintf(stderr, "the SDK cannot decode block %u\n", folder);
      std::exit(1);
    }
  }
}

// The archive's file names (empty for a folder), as the SDK lists them.
std::vector<std::string> Names(const std::string& bytes) {
  SdkArchive archive(bytes);
  const CSzArEx& db = archive.db;
  std::vector<std::string> names;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    std::vector<UInt16> units(SzArEx_GetFileNameUtf16(&db, i, nullptr));
    SzArEx_GetFileNameUtf16(&db, i, units.data());
    std::string name;
    for (const UInt16 unit : units) {
      if (unit != 0) {
        name += static_cast<char>(unit); // the bench's names are ASCII
      }
    }
    names.push_back(SzArEx_IsDir(&db, i) ? std::string() : name);
  }
  return names;
}

void LibraryRead(const std::string& archive, const std::vector<std::string>& names) {
  zelFSFileSystem* fs = zelFSOpen(archive.c_str());
  if (fs == nullptr) {
    std::fprintf(stderr, "the library cannot open %s\n", archive.c_str());
    std::exit(1);
  }
  static std::vector<char> sink(1 << 20);
  for (const std::string& name : names) {
    if (name.empty()) {
      continue;
    }
    zelFSFile* file = zelFSCreateFile(fs, name.c_str(), ZELFS_MODE_READ);
    if (file == nullptr) {
      std::fprintf(stderr, "the library cannot open %s\n", name.c_str());
      std::exit(1);
    }
    while (zelFSReadFile(file, sink.data(), static_cast<std::uint32_t>(sink.size())) > 0) {
    }
    zelFSCloseFile(file);
  }
  zelFSClose(fs);
}

// The process's peak resident memory so far, in MiB.
double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024; // KiB on Linux
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: seven_zip first-open|read-all|open|peak-memory|peak-memory-sdk "
                         "ARCHIVE [NAME] [RUNS]\n");
    return 2;
  }
  CrcGenerateTable();
  const std::string mode = argv[1];
  const std::string archive = argv[2];
  int next = 3;
  std::string name;
  const bool peak = mode == "peak-memory" || mode == "peak-memory-sdk";
  if (mode == "first-open" || peak) {
    name = argv[next++];
  }
  const int runs = argc > next ? std::atoi(argv[next]) : 9;
  // The archive in memory, read at its size (a string grown while reading would raise the
  // peak that peak-memory starts from).
  std::ifstream in(archive, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Peak memory: the library reads the file from the archive on disk; the SDK decodes its
  // block from the archive in memory (already counted before it starts).
  const auto peak_growth = [&](const std::function<void()>& work) {
    const double before = PeakMiB();
    work();
    std::printf("%s %s %s: peak resident memory grew by %.1f MiB\n", mode.c_str(), archive.c_str(),
                name.c_str(), PeakMiB() - before);
  };
  if (mode == "peak-memory") {
    peak_growth([&] { LibraryRead(archive, {name}); });
    return 0;
  }
  const std::vector<std::string> names = Names(bytes);
  long first_file = -1;
  if (mode == "first-open" || peak) {
    first_file = std::find(names.begin(), names.end(), name) - names.begin();
  }
  if (peak) {
    peak_growth([&] { SdkLeastWork(bytes, true, first_file); });
    return 0;
  }
  std::function<void()> library;
  std::function<void()> sdk;
  if (mode == "first-open") {
    library = [&] { LibraryRead(archive, {name}); };
    sdk = [&] { SdkLeastWork(bytes, true, first_file); };
  } else if (mode == "read-all") {
    library = [&] { LibraryRead(archive, names); };
    sdk = [&] { SdkLeastWork(bytes, true, -1); };
  } else {
    library = [&] { LibraryRead(archive, {}); };
    sdk = [&] { SdkLeastWork(bytes, false, -1); };
  }
  const auto [a, b] = zelfs::bench::InterleavedMedians(library, sdk, runs);
  std::printf("%s %s: library %.2f ms, SDK %.2f ms, ratio %.3f (medians of %d, CPU time)\n",
              mode.c_str(), archive.c_str(), a * 1e3, b * 1e3, a / b, runs);
  return 0;
}
