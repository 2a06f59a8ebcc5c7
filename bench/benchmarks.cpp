// zelFSBase against its peers and against the limits, at its main job: opening entries of
// zip archives and reading them whole. Run through scripts/bench, which builds in Release,
// runs every benchmark in one process and writes bench/README.md's table and chart. Built
// without ZELFS_BENCH_PEERS (the Windows build), it measures the library against the limits
// only: libzip and PhysicsFS are left out.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#ifdef ZELFS_BENCH_PEERS
#include <physfs.h>
#include <zip.h>
#endif

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "workloads.h"
#include "zelFSBase.h"

namespace zelfs_bench {
namespace {

// Reads the open file to its end into buffer; returns the byte count.
std::size_t ReadAll(zelFSFile* file, std::vector<char>& buffer) {
  std::size_t total = 0;
  for (std::int32_t got;
       (got = zelFSReadFile(file, buffer.data(), static_cast<std::uint32_t>(buffer.size()))) > 0;) {
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::vector<int> SmallSizes() {
  return Smoke() ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 50000};
}

// ---- Many small entries: open the archive, open and read every entry once, shuffled.

// Opens each name of fs, reads it whole and closes it; the bytes read in all.
std::size_t OpenAndReadEach(zelFSFileSystem* fs, const std::vector<std::string>& names,
                            std::vector<char>& buffer) {
  std::size_t bytes = 0;
  for (const std::string& name : names) {
    zelFSFile* file = zelFSCreateFile(fs, name.c_str(), 0);
    bytes += ReadAll(file, buffer);
    zelFSCloseFile(file);
  }
  return bytes;
}

void SmallZelfs(benchmark::State& state) {
  const SmallArchive& archive = Small(static_cast<int>(state.range(0)));
  std::vector<char> buffer(8192);
  std::size_t bytes = 0;
  for (auto _ : state) {
    zelFSFileSystem* fs = zelFSOpen(archive.path.c_str());
    bytes = OpenAndReadEach(fs, archive.names, buffer);
    zelFSClose(fs);
  }
  Count(state, archive.names.size(), bytes);
}

// The same names again, from the cache of an archive whose entries were all opened once.
void SmallZelfsCached(benchmark::State& state) {
  const SmallArchive& archive = Small(static_cast<int>(state.range(0)));
  std::vector<char> buffer(8192);
  zelFSFileSystem* fs = zelFSOpen(archive.path.c_str());
  OpenAndReadEach(fs, archive.names, buffer); // fills the cache
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = OpenAndReadEach(fs, archive.names, buffer);
  }
  zelFSClose(fs);
  Count(state, archive.names.size(), bytes);
}

#ifdef ZELFS_BENCH_PEERS
void SmallLibzip(benchmark::State& state) {
  const SmallArchive& archive = Small(static_cast<int>(state.range(0)));
  std::vector<char> buffer(8192);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    zip_t* zip = zip_open(archive.path.c_str(), ZIP_RDONLY, nullptr);
    for (const std::string& name : archive.names) {
      zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
      for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
        bytes += static_cast<std::size_t>(got);
      }
      zip_fclose(file);
    }
    zip_discard(zip);
  }
  Count(state, archive.names.size(), bytes);
}

void SmallPhysfs(benchmark::State& state) {
  const SmallArchive& archive = Small(static_cast<int>(state.range(0)));
  std::vector<char> buffer(8192);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    PHYSFS_mount(archive.path.c_str(), nullptr, 1);
    for (const std::string& name : archive.names) {
      PHYSFS_File* file = PHYSFS_openRead(name.c_str());
      for (PHYSFS_sint64 got; (got = PHYSFS_readBytes(file, buffer.data(), buffer.size())) > 0;) {
        bytes += static_cast<std::size_t>(got);
      }
      PHYSFS_close(file);
    }
    PHYSFS_unmount(archive.path.c_str());
  }
  Count(state, archive.names.size(), bytes);
}

#endif

// ---- One large entry: the first open of a freshly opened archive, read whole.

void LargeZelfsFirstOpen(benchmark::State& state) {
  const LargeEntry& entry = Large();
  for (auto _ : state) {
    zelFSFileSystem* fs = zelFSOpen(entry.archive.c_str());
    zelFSFile* file = zelFSCreateFile(fs, kLargeName, 0);
    benchmark::DoNotOptimize(file);
    zelFSCloseFile(file);
    zelFSClose(fs);
  }
  Count(state, 1, entry.size);
}

void LargeZelfsFirstOpenRead(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    zelFSFileSystem* fs = zelFSOpen(entry.archive.c_str());
    zelFSFile* file = zelFSCreateFile(fs, kLargeName, 0);
    benchmark::DoNotOptimize(ReadAll(file, buffer));
    zelFSCloseFile(file);
    zelFSClose(fs);
  }
  Count(state, 1, entry.size);
}

// A reopen from the cache, without and with reading the bytes.
void LargeZelfsReopen(benchmark::State& state) {
  const LargeEntry& entry = Large();
  zelFSFileSystem* fs = zelFSOpen(entry.archive.c_str());
  zelFSCloseFile(zelFSCreateFile(fs, kLargeName, 0));
  for (auto _ : state) {
    zelFSFile* file = zelFSCreateFile(fs, kLargeName, 0);
    benchmark::DoNotOptimize(file);
    zelFSCloseFile(file);
  }
  zelFSClose(fs);
  Count(state, 1, entry.size);
}

void LargeZelfsReopenRead(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  zelFSFileSystem* fs = zelFSOpen(entry.archive.c_str());
  zelFSCloseFile(zelFSCreateFile(fs, kLargeName, 0));
  for (auto _ : state) {
    zelFSFile* file = zelFSCreateFile(fs, kLargeName, 0);
    benchmark::DoNotOptimize(ReadAll(file, buffer));
    zelFSCloseFile(file);
  }
  zelFSClose(fs);
  Count(state, 1, entry.size);
}

#ifdef ZELFS_BENCH_PEERS
void LargeLibzip(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    zip_t* zip = zip_open(entry.archive.c_str(), ZIP_RDONLY, nullptr);
    zip_file_t* file = zip_fopen(zip, kLargeName, 0);
    benchmark::DoNotOptimize(zip_fread(file, buffer.data(), buffer.size()));
    zip_fclose(file);
    zip_discard(zip);
  }
  Count(state, 1, entry.size);
}

void LargePhysfs(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    PHYSFS_mount(entry.archive.c_str(), nullptr, 1);
    PHYSFS_File* file = PHYSFS_openRead(kLargeName);
    benchmark::DoNotOptimize(PHYSFS_readBytes(file, buffer.data(), buffer.size()));
    PHYSFS_close(file);
    PHYSFS_unmount(entry.archive.c_str());
  }
  Count(state, 1, entry.size);
}

#endif

// The limits: the same raw deflate stream inflated from memory, and a plain copy.
void LargeZlibInflate(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.raw.data()));
    stream.avail_in = static_cast<uInt>(entry.raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    benchmark::DoNotOptimize(inflate(&stream, Z_FINISH));
    inflateEnd(&stream);
  }
  Count(state, 1, entry.size);
}

void LargeLibdeflate(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    benchmark::DoNotOptimize(libdeflate_deflate_decompress(
        inflater, entry.raw.data(), entry.raw.size(), buffer.data(), buffer.size(), nullptr));
  }
  libdeflate_free_decompressor(inflater);
  Count(state, 1, entry.size);
}

void LargeMemcpy(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> from(entry.size, 'x');
  std::vector<char> to(entry.size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  Count(state, 1, entry.size);
}

// ---- The same large text as a file in a folder, read whole in one call.

void FileZelfs(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    zelFSFileSystem* fs = zelFSOpen(entry.folder.c_str());
    zelFSFile* file = zelFSCreateFile(fs, kLargeName, 0);
    benchmark::DoNotOptimize(
        zelFSReadFile(file, buffer.data(), static_cast<std::uint32_t>(buffer.size())));
    zelFSCloseFile(file);
    zelFSClose(fs);
  }
  Count(state, 1, entry.size);
}

void FileFread(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(entry.size);
  for (auto _ : state) {
    std::FILE* file = std::fopen(entry.file.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
    std::fclose(file);
  }
  Count(state, 1, entry.size);
}

void Register() {
  for (const auto& [name, run] :
       std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"small/zelfs", SmallZelfs},
           {"small/zelfs_cached", SmallZelfsCached},
           {"small/minizip", SmallMinizip},
#ifdef ZELFS_BENCH_PEERS
           {"small/libzip", SmallLibzip},
           {"small/physfs", SmallPhysfs},
#endif
       }) {
    auto* bench =
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int n : SmallSizes()) {
      bench->Arg(n);
    }
  }
  for (const auto& [name, run] :
       std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"large/zelfs_first_open", LargeZelfsFirstOpen},
           {"large/zelfs_first_open_read", LargeZelfsFirstOpenRead},
           {"large/zelfs_reopen", LargeZelfsReopen},
           {"large/zelfs_reopen_read", LargeZelfsReopenRead},
           {"large/minizip", LargeMinizip},
#ifdef ZELFS_BENCH_PEERS
           {"large/libzip", LargeLibzip},
           {"large/physfs", LargePhysfs},
#endif
           {"large/zlib_inflate", LargeZlibInflate},
           {"large/libdeflate", LargeLibdeflate},
           {"large/memcpy", LargeMemcpy},
           {"file/zelfs", FileZelfs},
           {"file/fread", FileFread}}) {
    benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
}

} // namespace
} // namespace zelfs_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
#ifdef ZELFS_BENCH_PEERS
  PHYSFS_init(argv[0]);
#endif
  zelfs_bench::Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef ZELFS_BENCH_PEERS
  PHYSFS_deinit();
#endif
  return 0;
}
