// zelFSBase against its peers and against the limits, at its main job: opening entries of
// zip archives and reading them whole. Run through scripts/bench, which builds in Release,
// runs every benchmark in one process and writes bench/README.md's table and chart. Built
// without ZELFS_BENCH_PEERS (the Windows build), it measures the library against the limits
// only: libzip and PhysicsFS are left out.
//
// With --fresh=WORKLOAD it instead runs one workload once, as the first thing a fresh
// process does, and prints what it cost (CPU and wall time, page faults, read calls) as
// one JSON line: scripts/bench runs it many times over (bench/fresh.py).
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include "support/reference_decode.h"

#ifdef ZELFS_BENCH_PEERS
#include <physfs.h>
#include <zip.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include "least_work.h"
#include "walk.h"
#endif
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

// ---- One large entry: the first open of a freshly opened archive, read whole.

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

// ---- The same workloads for any reader, run in a benchmark's loop or once in a fresh
// process (--fresh).

// kLeast keeps each entry read until the close, as the library's cache does; kBare keeps
// none (the least work of all).
enum class Reader { kZelfs, kLeast, kBare, kLibzip, kPhysfs, kMinizip };

// Opens the archive, opens and reads each name once, closes the archive; the bytes read.
// The least-work reader's bytes are in memory once read: a host reads them there.
[[gnu::noinline]] std::size_t RunSmall(Reader reader, const SmallArchive& archive,
                                       std::vector<char>& buffer) {
  std::size_t bytes = 0;
  switch (reader) {
  case Reader::kZelfs: {
    zelFSFileSystem* fs = zelFSOpen(archive.path.c_str());
    // ZELFS_BENCH_THREADS host threads share the file system, each every n-th name.
    const char* threads = std::getenv("ZELFS_BENCH_THREADS");
    const int count = threads != nullptr ? std::atoi(threads) : 1;
    if (count > 1) {
      std::vector<std::thread> running;
      std::vector<std::size_t> read(static_cast<std::size_t>(count));
      for (int t = 0; t < count; ++t) {
        running.emplace_back([&, t] {
          std::vector<std::string> share;
          for (std::size_t i = static_cast<std::size_t>(t); i < archive.names.size(); i += count) {
            share.push_back(archive.names[i]);
          }
          std::vector<char> own(buffer.size());
          read[static_cast<std::size_t>(t)] = OpenAndReadEach(fs, share, own);
        });
      }
      for (auto& thread : running) {
        thread.join();
      }
      for (std::size_t each : read) {
        bytes += each;
      }
    } else {
      bytes = OpenAndReadEach(fs, archive.names, buffer);
    }
    zelFSClose(fs);
    break;
  }
  case Reader::kLeast:
  case Reader::kBare: {
#ifndef _WIN32
    LeastWork zip(reader == Reader::kLeast);
    zip.Open(archive.path);
    for (const std::string& name : archive.names) {
      std::size_t size = 0;
      benchmark::DoNotOptimize(zip.Read(name, size));
      bytes += size;
    }
#endif
    break;
  }
  case Reader::kLibzip: {
#ifdef ZELFS_BENCH_PEERS
    zip_t* zip = zip_open(archive.path.c_str(), ZIP_RDONLY, nullptr);
    for (const std::string& name : archive.names) {
      zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
      for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
        bytes += static_cast<std::size_t>(got);
      }
      zip_fclose(file);
    }
    zip_discard(zip);
#endif
    break;
  }
  case Reader::kMinizip:
    bytes = ReadEachWithMinizipIndex(archive.path, archive.names, buffer);
    break;
  case Reader::kPhysfs: {
#ifdef ZELFS_BENCH_PEERS
    PHYSFS_mount(archive.path.c_str(), nullptr, 1);
    for (const std::string& name : archive.names) {
      PHYSFS_File* file = PHYSFS_openRead(name.c_str());
      for (PHYSFS_sint64 got; (got = PHYSFS_readBytes(file, buffer.data(), buffer.size())) > 0;) {
        bytes += static_cast<std::size_t>(got);
      }
      PHYSFS_close(file);
    }
    PHYSFS_unmount(archive.path.c_str());
#endif
    break;
  }
  }
  return bytes;
}

// The first open of the one large entry of a freshly opened archive: the library and the
// least-work reader hold its bytes then; a peer reads them whole into buffer.
[[gnu::noinline]] std::size_t RunFirstOpen(Reader reader, const std::string& archive,
                                           std::vector<char>& buffer) {
  std::size_t bytes = 0;
  switch (reader) {
  case Reader::kZelfs: {
    zelFSFileSystem* fs = zelFSOpen(archive.c_str());
    zelFSFile* file = zelFSCreateFile(fs, kLargeName, 0);
    zelFSSeekFile(file, 0, 2);
    bytes = static_cast<std::size_t>(zelFSGetFilePosition(file));
    zelFSCloseFile(file);
    zelFSClose(fs);
    break;
  }
  case Reader::kLeast:
  case Reader::kBare: {
#ifndef _WIN32
    LeastWork zip(reader == Reader::kLeast);
    zip.Open(archive);
    benchmark::DoNotOptimize(zip.Read(kLargeName, bytes));
#endif
    break;
  }
  case Reader::kLibzip: {
#ifdef ZELFS_BENCH_PEERS
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    zip_file_t* file = zip_fopen(zip, kLargeName, 0);
    bytes = static_cast<std::size_t>(zip_fread(file, buffer.data(), buffer.size()));
    zip_fclose(file);
    zip_discard(zip);
#endif
    break;
  }
  case Reader::kMinizip: // only in the workloads of many entries
    break;
  case Reader::kPhysfs: {
#ifdef ZELFS_BENCH_PEERS
    PHYSFS_mount(archive.c_str(), nullptr, 1);
    PHYSFS_File* file = PHYSFS_openRead(kLargeName);
    bytes = static_cast<std::size_t>(PHYSFS_readBytes(file, buffer.data(), buffer.size()));
    PHYSFS_close(file);
    PHYSFS_unmount(archive.c_str());
#endif
    break;
  }
  }
  (void)buffer;
  return bytes;
}

// Resident memory now, in KiB (Linux; 0 elsewhere).
long ResidentKib() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * 4;
}

// Opens the archive and closes it again; sets held to the memory the open archive held.
[[gnu::noinline]] void RunOpen(Reader reader, const std::string& archive, long& held) {
  const long before = ResidentKib();
  switch (reader) {
  case Reader::kZelfs: {
    zelFSFileSystem* fs = zelFSOpen(archive.c_str());
    held = ResidentKib() - before;
    zelFSClose(fs);
    break;
  }
  case Reader::kLeast:
  case Reader::kBare: {
#ifndef _WIN32
    LeastWork zip(reader == Reader::kLeast);
    zip.Open(archive);
    held = ResidentKib() - before;
#endif
    break;
  }
  case Reader::kLibzip: {
#ifdef ZELFS_BENCH_PEERS
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    held = ResidentKib() - before;
    zip_discard(zip);
#endif
    break;
  }
  case Reader::kMinizip: // only in the workloads of many entries
    break;
  case Reader::kPhysfs: {
#ifdef ZELFS_BENCH_PEERS
    PHYSFS_mount(archive.c_str(), nullptr, 1);
    held = ResidentKib() - before;
    PHYSFS_unmount(archive.c_str());
#endif
    break;
  }
  }
}

// The archive of n entries that opening is measured on: the small-entry one at 1,000, the
// million tiny entries at a million.
const std::string& OpenArchivePath(int n) {
  return static_cast<std::size_t>(n) == ManyEntries() ? ManyArchive() : Small(n).path;
}

template <Reader kReader> void SmallAny(benchmark::State& state) {
  const SmallArchive& archive = Small(static_cast<int>(state.range(0)));
  std::vector<char> buffer(8192);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = RunSmall(kReader, archive, buffer);
  }
  Count(state, archive.names.size(), bytes);
}

template <Reader kReader, bool kStored> void FirstOpenAny(benchmark::State& state) {
  const LargeEntry& entry = Large();
  std::vector<char> buffer(kReader == Reader::kZelfs || kReader == Reader::kLeast ? 0 : entry.size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        RunFirstOpen(kReader, kStored ? entry.stored_archive : entry.archive, buffer));
  }
  Count(state, 1, entry.size);
}

// Opening and reading entries of a freshly opened archive of N tiny entries, 1,000 names
// drawn at random: the cost of one open, which should not grow with N. (Opening and
// closing the archive are left out of the time.)
template <Reader kReader> void LookupAny(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string& archive = TinyArchive(count);
  const std::vector<std::string> names = SampleNames(count, 1000);
  std::vector<char> buffer(64);
  for (auto _ : state) {
    state.PauseTiming();
    zelFSFileSystem* fs = kReader == Reader::kZelfs ? zelFSOpen(archive.c_str()) : nullptr;
#ifndef _WIN32
    LeastWork least;
    if (kReader == Reader::kLeast) {
      least.Open(archive);
    }
#endif
    state.ResumeTiming();
    for (const std::string& name : names) {
      if (kReader == Reader::kZelfs) {
        zelFSFile* file = zelFSCreateFile(fs, name.c_str(), 0);
        benchmark::DoNotOptimize(ReadAll(file, buffer));
        zelFSCloseFile(file);
      } else {
#ifndef _WIN32
        std::size_t size = 0;
        benchmark::DoNotOptimize(least.Read(name, size));
#endif
      }
    }
    state.PauseTiming();
    zelFSClose(fs);
    state.ResumeTiming();
  }
  state.counters["per_open"] = benchmark::Counter(static_cast<double>(names.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

template <Reader kReader> void OpenAny(benchmark::State& state) {
  const std::string& archive = OpenArchivePath(static_cast<int>(state.range(0)));
  long held = 0;
  for (auto _ : state) {
    RunOpen(kReader, archive, held);
  }
  state.counters["held_kib"] = static_cast<double>(held);
  state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// ---- Each other compression method: the first open of its entry, read whole, against the
// method's own library decoding the same stream from memory into a buffer made once.

struct MethodEntry {
  std::string archive;  // one entry, "data"
  std::string raw;      // its compressed stream
  std::string raw_path; // the stream alone, in a file of its own
  std::size_t size;
};

// The archives bench/methods.py (and scripts/bench) write with
// tests/archive/zip/method_archives.py.
const MethodEntry& Method(const std::string& name) {
  static std::map<std::string, MethodEntry> made;
  auto found = made.find(name);
  if (found == made.end()) {
    MethodEntry entry;
    entry.size = Smoke() ? (1u << 20) : (16u << 20);
    const std::string stem =
        WorkDir() + "/method-" + name + "-" + std::to_string(entry.size >> 20) + "M";
    entry.archive = stem + ".zip";
    entry.raw_path = stem + ".raw";
    std::ifstream raw(entry.raw_path, std::ios::binary);
    if (!raw) {
      throw std::runtime_error("no " + stem +
                               ".raw: tests/archive/zip/method_archives.py writes it");
    }
    entry.raw.assign(std::istreambuf_iterator<char>(raw), {});
    found = made.emplace(name, std::move(entry)).first;
  }
  return found->second;
}

void MethodZelfs(benchmark::State& state, const std::string& name) {
  const MethodEntry& entry = Method(name);
  std::vector<char> buffer(1 << 16);
  std::size_t bytes = 0;
  for (auto _ : state) {
    zelFSFileSystem* fs = zelFSOpen(entry.archive.c_str());
    zelFSFile* file = zelFSCreateFile(fs, "data", 0);
    bytes = ReadAll(file, buffer);
    zelFSCloseFile(file);
    zelFSClose(fs);
  }
  if (bytes != entry.size) {
    state.SkipWithError("the entry did not read whole");
  }
  Count(state, 1, entry.size);
}

void MethodLibrary(benchmark::State& state, const std::string& name, std::uint16_t method) {
  const MethodEntry& entry = Method(name);
  std::vector<std::uint8_t> out(entry.size);
  std::size_t produced = 0;
  for (auto _ : state) {
    zelfs::testing::ReferenceDecode(method, reinterpret_cast<const std::uint8_t*>(entry.raw.data()),
                                    entry.raw.size(), out.data(), out.size(), produced);
  }
  if (produced != entry.size) {
    state.SkipWithError("the stream did not decode whole");
  }
  Count(state, 1, entry.size);
}

// The least a reader of the entry does besides decoding, with the method's own library:
// the compressed stream read from a file into memory, a fresh buffer of the entry's size
// decoded into, and the CRC-32 the archive records computed over it.
void MethodLeast(benchmark::State& state, const std::string& name, std::uint16_t method) {
  const MethodEntry& entry = Method(name);
  std::size_t produced = 0;
  bool same = true;
  for (auto _ : state) {
    std::FILE* file = std::fopen(entry.raw_path.c_str(), "rb");
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[entry.raw.size()]);
    const std::size_t got = std::fread(raw.get(), 1, entry.raw.size(), file);
    std::fclose(file);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[entry.size]);
    zelfs::testing::ReferenceDecode(method, raw.get(), got, out.get(), entry.size, produced);
    benchmark::DoNotOptimize(libdeflate_crc32(0, out.get(), produced));
    same = same && got == entry.raw.size();
  }
  if (produced != entry.size || !same) {
    state.SkipWithError("the stream did not decode whole");
  }
  Count(state, 1, entry.size);
}

// Opening (and closing) an archive of entries whose names were chosen to collide, against
// one of ordinary names: the index's cost must not depend on the names.
void FloodOpen(benchmark::State& state, Flood kind) {
  const std::string& archive = FloodArchive(kind);
  for (auto _ : state) {
    zelFSFileSystem* fs = zelFSOpen(archive.c_str());
    if (fs == nullptr) {
      state.SkipWithError("the archive did not open");
      break;
    }
    zelFSClose(fs);
  }
  Count(state, FloodEntries(), 0);
}

// Threads opening and reading entries of one archive at once: each thread its share of the
// archive's names (every threads-th), all of them sharing one file system, or each with a
// file system of its own. A fresh file system each time, so that every entry is decoded
// once per run whichever way: the cost of loading a set of assets on worker threads.
void ThreadsRun(benchmark::State& state, const SmallArchive* archive, bool shared) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    zelFSFileSystem* common = shared ? zelFSOpen(archive->path.c_str()) : nullptr;
    std::vector<std::size_t> read(threads, 0);
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        zelFSFileSystem* fs = shared ? common : zelFSOpen(archive->path.c_str());
        std::vector<char> buffer(64 * 1024);
        for (std::size_t i = t; i < archive->names.size(); i += threads) {
          zelFSFile* file = zelFSCreateFile(fs, archive->names[i].c_str(), 0);
          read[t] += ReadAll(file, buffer);
          zelFSCloseFile(file);
        }
        if (!shared) {
          zelFSClose(fs);
        }
      });
    }
    for (auto& thread : running) {
      thread.join();
    }
    zelFSClose(common);
    bytes = std::accumulate(read.begin(), read.end(), std::size_t{0});
  }
  Count(state, archive->names.size(), bytes);
}

using Benchmarks = std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>;

// Registers each benchmark in milliseconds of wall time, once per argument (or once when
// there is none), a fixed number of times when iterations is not 0.
void RegisterEach(Benchmarks benchmarks, const std::vector<int>& args = {}, int iterations = 0) {
  for (const auto& [name, run] : benchmarks) {
    auto* bench =
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (iterations != 0) {
      bench->Iterations(iterations);
    }
    for (const int arg : args) {
      bench->Arg(arg);
    }
  }
}

void Register() {
  RegisterEach(
      {
          {"small/zelfs", SmallAny<Reader::kZelfs>},
          {"small/zelfs_cached", SmallZelfsCached},
#ifndef _WIN32
          {"small/least", SmallAny<Reader::kLeast>},
#endif
          {"small/minizip", SmallMinizip},
#ifdef ZELFS_BENCH_PEERS
          {"small/libzip", SmallAny<Reader::kLibzip>},
          {"small/physfs", SmallAny<Reader::kPhysfs>},
#endif
      },
      SmallSizes());
  RegisterEach({
      {"large/zelfs_first_open", FirstOpenAny<Reader::kZelfs, false>},
      {"large/zelfs_first_open_read", LargeZelfsFirstOpenRead},
      {"large/zelfs_reopen", LargeZelfsReopen},
      {"large/zelfs_reopen_read", LargeZelfsReopenRead},
      {"large/minizip", LargeMinizip},
#ifdef ZELFS_BENCH_PEERS
      {"large/libzip", FirstOpenAny<Reader::kLibzip, false>},
      {"large/physfs", FirstOpenAny<Reader::kPhysfs, false>},
#endif
      {"large/zlib_inflate", LargeZlibInflate},
      {"large/libdeflate", LargeLibdeflate},
      {"large/memcpy", LargeMemcpy},
      {"file/zelfs", FileZelfs},
      {"file/fread", FileFread},
#ifndef _WIN32
      {"large/least_first_open", FirstOpenAny<Reader::kLeast, false>},
      {"stored/zelfs_first_open", FirstOpenAny<Reader::kZelfs, true>},
      {"stored/least_first_open", FirstOpenAny<Reader::kLeast, true>},
#endif
  });
  const std::pair<const char*, std::uint16_t> methods[] = {
      {"bzip2", 12}, {"lzma", 14}, {"xz", 95}, {"zstd", 93}, {"deflate64", 9}, {"ppmd", 98}};
  for (const auto& [name, method] : methods) {
    const std::string stem = std::string("method/") + name;
    benchmark::RegisterBenchmark((stem + "/zelfs").c_str(), MethodZelfs, std::string(name))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((stem + "/library").c_str(), MethodLibrary, std::string(name),
                                 method)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((stem + "/least").c_str(), MethodLeast, std::string(name), method)
        ->Unit(benchmark::kMillisecond);
  }
  // Threads on one archive, against one file system each: small entries and large ones.
  const int small_count = Smoke() ? 1000 : 20000;
  for (const auto& [kind, archive] :
       {std::pair<const char*, const SmallArchive*>{"small", &Small(small_count)},
        {"large", &LargeEntries()}}) {
    for (const bool shared : {true, false}) {
      auto* bench = benchmark::RegisterBenchmark(
                        (std::string("threads/") + kind + (shared ? "/shared" : "/own")).c_str(),
                        ThreadsRun, archive, shared)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
      for (const int threads : {1, 2, 4}) {
        if (shared || threads != 1) {
          bench->Arg(threads);
        }
      }
    }
  }
  const std::pair<const char*, Flood> floods[] = {{"flood/ordinary", Flood::kOrdinary},
                                                  {"flood/unkeyed_collisions", Flood::kUnkeyed},
                                                  {"flood/fixed_key_collisions", Flood::kFixedKey}};
  for (const auto& [name, kind] : floods) {
    benchmark::RegisterBenchmark(name, FloodOpen, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  // Opening an archive (and closing it), and opening entries of it, at 1,000 entries and
  // at a million.
  const std::vector<int> counts = {1000, static_cast<int>(ManyEntries())};
  RegisterEach(
      {
          {"open/zelfs", OpenAny<Reader::kZelfs>},
#ifndef _WIN32
          {"open/least", OpenAny<Reader::kLeast>},
#endif
#ifdef ZELFS_BENCH_PEERS
          {"open/libzip", OpenAny<Reader::kLibzip>},
#endif
      },
      counts);
  RegisterEach(
      {
          {"lookup/zelfs", LookupAny<Reader::kZelfs>},
#ifndef _WIN32
          {"lookup/least", LookupAny<Reader::kLeast>},
#endif
      },
      counts, 5);
}

// ---- One workload, once, in a fresh process: "KIND/READER[/N]" with KIND small (N
// entries), large or stored (the 64 MiB entry, first open), open (an archive of N
// entries), real (an archive a host ships), walk or layers (below).

#ifndef _WIN32
// Read calls made so far (Linux).
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") {
      return value;
    }
  }
  return 0;
}

// The process's own peak (VmHWM): getrusage's ru_maxrss keeps the parent's from before the
// exec.
long PeakKib() {
  long peak_kib = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      peak_kib = std::atol(line.c_str() + 6);
    }
  }
  return peak_kib;
}

std::pair<double, long> CpuAndFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3,
          usage.ru_minflt + usage.ru_majflt};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// "walk/READER": the tree of ZELFS_BENCH_ARCHIVE (the archive of a million entries when it
// is unset) walked by READER: zelfs (each name's info from the listing), stat (each name
// asked again by zelFSStat), physfs, names (the least work: one pass over a zip's central
// directory) or open (the library's open alone, for its memory). "layers/READER": each name
// of ZELFS_BENCH_NAMES read whole through the layers of ZELFS_BENCH_LAYERS (one path a
// line, the top first): zelfs, physfs, or alone (the library on the bottom layer alone).
// "stream/READER": the entry ZELFS_BENCH_ENTRY of ZELFS_BENCH_ARCHIVE opened, read in pieces
// of 64 KiB and closed, by zelfs or physfs, with the memory left resident after the close.
// "read/READER": each name of ZELFS_BENCH_NAMES of ZELFS_BENCH_ARCHIVE read whole, in that
// order, by zelfs, physfs or libarchive (which streams the archive once, in its own order).
int RunWalk(const std::string& kind, const std::string& reader) {
  const char* archive = std::getenv("ZELFS_BENCH_ARCHIVE");
  const std::string path = archive != nullptr ? archive : kind == "walk" ? ManyArchive() : "";
  std::vector<std::string> layers;
  std::vector<std::string> names;
  if (kind == "layers" || kind == "read") {
    const char* listed = kind == "read" ? archive : std::getenv("ZELFS_BENCH_LAYERS");
    const char* names_file = std::getenv("ZELFS_BENCH_NAMES");
    if (listed == nullptr || names_file == nullptr) {
      return 2;
    }
    layers = Lines(listed);
    std::ifstream in(names_file);
    names = Lines(std::string(std::istreambuf_iterator<char>(in), {}));
    if (reader == "alone") {
      layers = {layers.back()};
    }
  }
  std::vector<char> buffer(kind == "layers" || kind == "read" ? 65536 : 0);
  std::fill(buffer.begin(), buffer.end(), 0);
  WalkCount count;
  long resident_after = 0;
  const char* stream_name = std::getenv("ZELFS_BENCH_ENTRY");
  const auto [cpu_before, faults_before] = CpuAndFaults();
  const auto wall_before = std::chrono::steady_clock::now();
  if (kind == "stream") {
    if (stream_name == nullptr) {
      return 2;
    }
    count.bytes = reader == "physfs" ? StreamPhysfs(path, stream_name, resident_after)
                                     : StreamZelfs(path, stream_name, resident_after);
  } else if (kind == "read") {
    count.names = names.size();
    count.bytes = reader == "libarchive" ? ReadLibarchive(path, names, buffer)
                  : reader == "physfs"   ? ReadLayeredPhysfs(layers, names, buffer)
                                         : ReadLayeredZelfs(layers, names, buffer);
  } else if (kind == "layers") {
    count.names = names.size();
    count.bytes = reader == "physfs" ? ReadLayeredPhysfs(layers, names, buffer)
                                     : ReadLayeredZelfs(layers, names, buffer);
  } else if (reader == "physfs") {
    count = WalkPhysfs(path);
  } else if (reader == "names") {
    count = PassOverNames(path);
  } else {
    count = WalkZelfs(path, reader != "open", reader == "stat");
  }
  const auto wall_after = std::chrono::steady_clock::now();
  const auto [cpu_after, faults_after] = CpuAndFaults();
  std::printf("{\"workload\": \"%s/%s\", \"cpu_ms\": %.4f, \"wall_ms\": %.4f, \"faults\": %ld, "
              "\"names\": %zu, \"files\": %zu, \"bytes\": %zu, \"peak_kib\": %ld, "
              "\"resident_after_kib\": %ld, \"crc_sum\": %llu}\n",
              kind.c_str(), reader.c_str(), cpu_after - cpu_before,
              std::chrono::duration<double, std::milli>(wall_after - wall_before).count(),
              faults_after - faults_before, count.names, count.files, count.bytes, PeakKib(),
              resident_after, static_cast<unsigned long long>(CrcSum()));
  return 0;
}

#endif

int RunFresh(const std::string& workload) {
#ifdef _WIN32
  (void)workload;
  return 1;
#else
  const auto slash = workload.find('/');
  const auto second = workload.find('/', slash + 1);
  const std::string kind = workload.substr(0, slash);
  const std::string reader_name = workload.substr(slash + 1, second - slash - 1);
  const int n = second == std::string::npos ? 0 : std::stoi(workload.substr(second + 1));
  if (kind == "walk" || kind == "layers" || kind == "stream" || kind == "read") {
    return RunWalk(kind, reader_name);
  }
  Reader reader = Reader::kZelfs;
  if (reader_name == "least") {
    reader = Reader::kLeast;
  } else if (reader_name == "bare") {
    reader = Reader::kBare;
  } else if (reader_name == "libzip") {
    reader = Reader::kLibzip;
  } else if (reader_name == "minizip") {
    reader = Reader::kMinizip;
  } else if (reader_name == "physfs") {
    reader = Reader::kPhysfs;
  } else if (reader_name != "zelfs") {
    return 2;
  }
  // Everything a workload needs is made before the clock starts. "real": an archive a host
  // ships (ZELFS_BENCH_ARCHIVE), its names to read in order, one a line
  // (ZELFS_BENCH_NAMES): bench/real_archives.py fetches both.
  SmallArchive real;
  if (kind == "real") {
    const char* archive = std::getenv("ZELFS_BENCH_ARCHIVE");
    const char* names = std::getenv("ZELFS_BENCH_NAMES");
    if (archive == nullptr || names == nullptr) {
      return 2;
    }
    real.path = archive;
    std::ifstream list(names);
    for (std::string name; std::getline(list, name);) {
      real.names.push_back(name);
    }
  }
  const SmallArchive* small = kind == "small" ? &Small(n) : kind == "real" ? &real : nullptr;
  const std::string path = kind == "large"    ? Large().archive
                           : kind == "stored" ? Large().stored_archive
                           : kind == "open"   ? OpenArchivePath(n)
                                              : std::string();
  std::vector<char> buffer(
      kind == "small" || kind == "real"
          ? 8192
          : (reader == Reader::kLibzip || reader == Reader::kPhysfs ? Large().size : 0));
  std::fill(buffer.begin(), buffer.end(), 0); // the host's buffer is not the reader's cost

  long held = 0;
  std::size_t bytes = 0;
  const long reads_before = ReadCalls();
  const auto [cpu_before, faults_before] = CpuAndFaults();
  const auto wall_before = std::chrono::steady_clock::now();
  if (small != nullptr) {
    bytes = RunSmall(reader, *small, buffer);
  } else if (kind == "open") {
    RunOpen(reader, path, held);
  } else {
    bytes = RunFirstOpen(reader, path, buffer);
  }
  const auto wall_after = std::chrono::steady_clock::now();
  const auto [cpu_after, faults_after] = CpuAndFaults();
  const long reads = ReadCalls() - reads_before - 1; // less the reading of /proc/self/io
  const long peak_kib = PeakKib();
  std::printf("{\"workload\": \"%s\", \"cpu_ms\": %.4f, \"wall_ms\": %.4f, \"faults\": %ld, "
              "\"reads\": %ld, \"held_kib\": %ld, \"bytes\": %zu, \"peak_kib\": %ld}\n",
              workload.c_str(), cpu_after - cpu_before,
              std::chrono::duration<double, std::milli>(wall_after - wall_before).count(),
              faults_after - faults_before, reads, held, bytes, peak_kib);
  return 0;
#endif
}

} // namespace
} // namespace zelfs_bench

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--fresh=", 8) == 0) {
#ifdef ZELFS_BENCH_PEERS
    PHYSFS_init(argv[0]);
#endif
    return zelfs_bench::RunFresh(argv[1] + 8);
  }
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
