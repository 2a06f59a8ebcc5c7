// The benchmarks' inputs, made deterministically at run time (nothing is kept in the
// repository): archives of many small deflated text entries, one archive holding one large
// text entry, and the same large text as a plain file.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelfs_bench {

struct SmallArchive {
  std::string path;
  std::vector<std::string> names; // in a fixed shuffled order
};

struct LargeEntry {
  std::string archive;        // holds one entry, kLargeName, deflated
  std::string stored_archive; // the same entry, stored
  std::string file;           // the same bytes, as a file in folder
  std::string folder;
  std::string raw; // the entry's raw deflate stream
  std::uint64_t size;
};

inline constexpr const char* kLargeName = "large.txt";

// The folder the workloads are made in and kept between runs: ZELFS_BENCH_DIR, or a folder
// under the system's temporary directory.
std::string WorkDir();

// True when ZELFS_BENCH_SMOKE is set: every workload at its smallest (a run that only
// proves the benchmarks still work).
bool Smoke();

// An archive of n deflated text entries of 1 to 4 KiB.
const SmallArchive& Small(int n);
// Eight text entries of 8 MiB each (256 KiB in a smoke run), deflated about 3:1.
const SmallArchive& LargeEntries();
// One text entry of 64 MiB (1 MiB in a smoke run), deflated about 3:1, and stored.
const LargeEntry& Large();
// An archive of count tiny stored entries (a few bytes each), with zip64 end records when
// the count needs them.
const std::string& TinyArchive(std::size_t count);
// The large one: a million entries (1,000 in a smoke run).
const std::string& ManyArchive();
std::size_t ManyEntries();
// Archives of FloodEntries() empty entries with names of 16 bytes: ordinary names; names
// that all hash alike under the directory's former, unkeyed hash; names that, under its
// keyed hash with one fixed key, all land in one small part of its table.
enum class Flood { kOrdinary, kUnkeyed, kFixedKey };
const std::string& FloodArchive(Flood kind);
std::size_t FloodEntries(); // 200,000 (2,000 in a smoke run)
// sample different names of a tiny archive of count entries, drawn at random.
std::vector<std::string> SampleNames(std::size_t count, std::size_t sample);

// Counters: opens per second (shown inverted, as seconds per open) and bytes per second.
void Count(benchmark::State& state, std::size_t opens, std::size_t bytes);

// minizip alone (minizip_plain.cpp).
void SmallMinizip(benchmark::State& state);
void LargeMinizip(benchmark::State& state);
// Opens the archive, reads each name whole through a name index of the host's own (one walk
// of the directory), closes it; the bytes read.
std::size_t ReadEachWithMinizipIndex(const std::string& path, const std::vector<std::string>& names,
                                     std::vector<char>& buffer);

} // namespace zelfs_bench
