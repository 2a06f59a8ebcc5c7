/*
 * Builds the benchmarks' input archives on first use in a work folder and keeps them for later
 * runs. TextMaker turns a seed into pseudo-random text, WriteArchive stores it through minizip,
 * and each public maker caches its result in a function-static, so a second call returns the same
 * reference. Fixed seeds (n, count, 64, 100 + i) make the names, shuffles and texts repeat across
 * runs, whether an archive is written now or was written before. FloodArchive also makes names
 * aimed at hash tables, using local copies of an unkeyed hash and a SipHash under one fixed key.
 */
#include "workloads.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "archive/sip_hash.h"

namespace zelfs_bench {
namespace {

namespace fs = std::filesystem;

// Text that deflates about 3:1: words drawn unevenly from a made-up vocabulary, with
// numbers among them.
class TextMaker {
public:
  // Builds a vocabulary of 4096 words of 2 to 9 random lowercase letters, all drawn from the one
  // seeded generator, so one seed always gives one vocabulary.
  explicit TextMaker(std::uint32_t seed) : random_(seed) {
    std::uniform_int_distribution<int> length(2, 9);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < 4096; ++i) {
      std::string word(static_cast<std::size_t>(length(random_)), ' ');
      for (char& c : word) {
        c = static_cast<char>(letter(random_));
      }
      words_.push_back(word);
    }
  }

  std::string Make(std::size_t size) {
    std::string text;
    text.reserve(size + 16);
    // The geometric draw with p = 0.004 has a mean near 249, so low-index words come up far more
    // often than high ones. Rare draws past 4095 wrap by the modulo.
    std::geometric_distribution<std::size_t> pick(0.004);
    std::uniform_int_distribution<int> number(0, 99999);
    std::uniform_int_distribution<int> kind(0, 15);
    while (text.size() < size) {
      // One kind in 16 is a number. Kind 1 is still a word but ends a sentence with ".\n".
      const int k = kind(random_);
      if (k == 0) {
        text += std::to_string(number(random_));
      } else {
        text += words_[pick(random_) % words_.size()];
      }
      text += k == 1 ? ".\n" : " ";
    }
    // The last token is cut so the text is exactly size bytes.
    text.resize(size);
    return text;
  }

  // Lets callers draw sizes from the same stream, so sizes and text interleave in one
  // deterministic sequence.
  std::mt19937& random() { return random_; }

private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

void WriteArchive(const std::string& path, const std::vector<std::string>& names,
                  const std::vector<std::string>& texts, int method = Z_DEFLATED) {
  // Writing under a .partial name and renaming at the end keeps an interrupted write from leaving
  // a file at path, which the fs::exists checks would otherwise accept.
  const std::string partial = path + ".partial";
  zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    throw std::runtime_error("cannot write " + partial);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    zip_fileinfo info{};
    // method is Z_DEFLATED or 0 for stored. The zeroed zip_fileinfo gives every entry the same
    // zero time fields.
    zipOpenNewFileInZip64(zip, names[i].c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                          Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(zip, texts[i].data(), static_cast<unsigned>(texts[i].size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  fs::rename(partial, path);
}

std::string ReadRaw(const std::string& archive, const char* name) {
  unzFile zip = unzOpen64(archive.c_str());
  unz_file_info64 info{};
  int method = 0;
  int level = 0;
  if (zip == nullptr || unzLocateFile(zip, name, 1) != UNZ_OK ||
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) {
    throw std::runtime_error("cannot read " + archive);
  }
  std::string raw(info.compressed_size, '\0');
  unzReadCurrentFile(zip, raw.data(), static_cast<unsigned>(raw.size()));
  unzCloseCurrentFile(zip);
  unzClose(zip);
  return raw;
}

std::string EntryName(int i) {
  // Spreads entries over 97 folders: i = 200 gives "dir6/entry-200.txt".
  return "dir" + std::to_string(i % 97) + "/entry-" + std::to_string(i) + ".txt";
}

} // namespace

std::string WorkDir() {
  // The lambda runs once, so the environment variable is read and the folder created on the first
  // call only.
  static const std::string dir = [] {
    const char* chosen = std::getenv("ZELFS_BENCH_DIR");
    const fs::path path =
        chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path() / "zelfs-bench";
    fs::create_directories(path);
    return path.string();
  }();
  return dir;
}

void Count(benchmark::State& state, std::size_t opens, std::size_t bytes) {
  // kIsIterationInvariantRate multiplies opens by the iteration count and divides by elapsed time,
  // giving opens per second. kInvert then reports it as seconds per open.
  state.counters["per_open"] =
      benchmark::Counter(static_cast<double>(opens), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

bool Smoke() {
  return std::getenv("ZELFS_BENCH_SMOKE") != nullptr;
}

const SmallArchive& Small(int n) {
  // References into a std::map stay valid after later inserts, so each returned archive outlives
  // calls for other n.
  static std::map<int, SmallArchive> made;
  auto found = made.find(n);
  if (found != made.end()) {
    return found->second;
  }
  SmallArchive archive;
  archive.path = WorkDir() + "/small-" + std::to_string(n) + ".zip";
  for (int i = 0; i < n; ++i) {
    archive.names.push_back(EntryName(i));
  }
  if (!fs::exists(archive.path)) {
    // Seeding with n makes the entry texts and their 1 to 4 KiB sizes the same on every run.
    TextMaker maker(static_cast<std::uint32_t>(n));
    std::vector<std::string> texts;
    std::uniform_int_distribution<std::size_t> size(1024, 4096);
    for (int i = 0; i < n; ++i) {
      texts.push_back(maker.Make(size(maker.random())));
    }
    WriteArchive(archive.path, archive.names, texts);
  }
  // The same shuffle every time, whether or not the archive was written here.
  std::shuffle(archive.names.begin(), archive.names.end(),
               std::mt19937(static_cast<std::uint32_t>(n)));
  return made.emplace(n, std::move(archive)).first->second;
}

const SmallArchive& LargeEntries() {
  static const SmallArchive archive = [] {
    SmallArchive made;
    // 256u << 10 is 262144 bytes and 8u << 20 is 8388608, so the path is large-8x256K.zip or
    // large-8x8192K.zip.
    const std::size_t size = Smoke() ? (256u << 10) : (8u << 20);
    made.path = WorkDir() + "/large-8x" + std::to_string(size >> 10) + "K.zip";
    for (int i = 0; i < 8; ++i) {
      made.names.push_back("large-" + std::to_string(i) + ".txt");
    }
    if (!fs::exists(made.path)) {
      std::vector<std::string> texts;
      for (int i = 0; i < 8; ++i) {
        // A different seed per entry keeps the eight texts from being identical.
        TextMaker maker(static_cast<std::uint32_t>(100 + i));
        texts.push_back(maker.Make(size));
      }
      WriteArchive(made.path, made.names, texts);
    }
    return made;
  }();
  return archive;
}

const LargeEntry& Large() {
  static const LargeEntry entry = [] {
    LargeEntry made;
    made.size = Smoke() ? (1u << 20) : (64u << 20);
    const std::string tag = std::to_string(made.size >> 20) + "M";
    made.archive = WorkDir() + "/large-" + tag + ".zip";
    made.folder = WorkDir() + "/large-" + tag;
    made.file = made.folder + "/" + kLargeName;
    made.stored_archive = WorkDir() + "/large-stored-" + tag + ".zip";
    // If any of the three outputs is missing, all three are rewritten from the same seeded text,
    // so they always hold the same bytes.
    if (!fs::exists(made.archive) || !fs::exists(made.file) || !fs::exists(made.stored_archive)) {
      TextMaker maker(64);
      const std::string text = maker.Make(made.size);
      fs::create_directories(made.folder);
      std::ofstream(made.file, std::ios::binary).write(text.data(), text.size());
      WriteArchive(made.archive, {kLargeName}, {text});
      WriteArchive(made.stored_archive, {kLargeName}, {text}, 0);
    }
    // The raw deflate stream is read back on every run, including when nothing was written.
    made.raw = ReadRaw(made.archive, kLargeName);
    return made;
  }();
  return entry;
}

std::size_t ManyEntries() {
  return Smoke() ? 1000 : 1000000;
}

const std::string& TinyArchive(std::size_t count) {
  static std::map<std::size_t, std::string> made;
  auto found = made.find(count);
  if (found != made.end()) {
    return found->second;
  }
  const std::string path = WorkDir() + "/tiny-" + std::to_string(count) + ".zip";
  if (!fs::exists(path)) {
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back(EntryName(static_cast<int>(i)));
      // Each entry holds its index and a newline, such as "7\n", stored uncompressed.
      texts.push_back(std::to_string(i) + "\n");
    }
    WriteArchive(path, names, texts, 0);
  }
  return made.emplace(count, path).first->second;
}

namespace {

// The hash the directory index used before its hash was keyed (a fixed function of the
// name, on a system where names compare with case), for names of 16 bytes.
std::uint64_t UnkeyedHash16(std::uint64_t w0, std::uint64_t w1) {
  constexpr std::uint64_t kMultiplier = 0xbf58476d1ce4e5b9;
  std::uint64_t hash = 0x9e3779b97f4a7c15 ^ 16;
  for (const std::uint64_t word : {w0, w1}) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  }
  hash *= 0x94d049bb133111eb;
  return hash ^ hash >> 29;
}

// The state of UnkeyedHash16 after its first word.
std::uint64_t UnkeyedAfterFirst(std::uint64_t w0) {
  // Repeats the first loop turn of UnkeyedHash16. The check in FloodArchive compares two full
  // hashes, which holds only while the two functions stay in step.
  std::uint64_t hash = ((0x9e3779b97f4a7c15 ^ 16) ^ w0) * 0xbf58476d1ce4e5b9;
  return hash ^ hash >> 31;
}

// Rejects words with a zero byte, so the 16-byte names never carry a NUL that a C string would
// stop at.
bool NoZeroByte(std::uint64_t word) {
  for (int i = 0; i < 8; ++i) {
    if ((word >> (8 * i) & 0xff) == 0) {
      return false;
    }
  }
  return true;
}

std::string NameOf(std::uint64_t w0, std::uint64_t w1) {
  std::string name(16, '\0');
  std::memcpy(name.data(), &w0, 8);
  std::memcpy(name.data() + 8, &w1, 8);
  return name;
}

// Eight printable bytes that differ for every i.
std::uint64_t PrintableWord(std::uint64_t i) {
  std::uint64_t word = 0;
  // Writes i in base 62, lowest digit first, eight digits. i = 63 gives "11000000", and the words
  // differ for every i below 62 to the eighth.
  for (int at = 0; at < 8; ++at, i /= 62) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(kDigits[i % 62])) << (8 * at);
  }
  return word;
}

} // namespace

const std::string& FloodArchive(Flood kind) {
  static std::map<Flood, std::string> made;
  auto found = made.find(kind);
  if (found != made.end()) {
    return found->second;
  }
  const std::size_t count = FloodEntries();
  // Indexed by the enum's value, so this order must follow kOrdinary, kUnkeyed, kFixedKey.
  const char* stems[] = {"ordinary", "unkeyed", "fixed-key"};
  const std::string path =
      WorkDir() + "/flood-" + stems[static_cast<int>(kind)] + "-" + std::to_string(count) + ".zip";
  if (!fs::exists(path)) {
    std::vector<std::string> names;
    if (kind == Flood::kOrdinary) {
      for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        // "flood/" plus ten zero-padded digits makes each ordinary name 16 bytes, like the others.
        std::snprintf(name, sizeof name, "flood/%010zu", i);
        names.push_back(name);
      }
    } else if (kind == Flood::kUnkeyed) {
      // Every name hashes alike: a second word that cancels what the first one left.
      constexpr std::uint64_t kTarget = 0x5a5a5a5a5a5a5a5a;
      for (std::uint64_t i = 0; names.size() < count; ++i) {
        const std::uint64_t w0 = PrintableWord(i);
        // XORing the first-word state into w1 makes hash ^ w1 equal kTarget at the second turn, so
        // every name reaches the same state and the same final hash.
        const std::uint64_t w1 = UnkeyedAfterFirst(w0) ^ kTarget;
        if (NoZeroByte(w1)) {
          names.push_back(NameOf(w0, w1));
        }
      }
      if (UnkeyedHash16(PrintableWord(0), UnkeyedAfterFirst(PrintableWord(0)) ^ kTarget) !=
          UnkeyedHash16(PrintableWord(1), UnkeyedAfterFirst(PrintableWord(1)) ^ kTarget)) {
        throw std::logic_error("the unkeyed names do not collide");
      }
    } else {
      // Names whose slots, under one fixed key, all fall in the first 1/1024 of the table
      // (the index is at most half full): one long run for linear probing, were that the key.
      const zelfs::SipKey key{0x0123456789abcdef, 0xfedcba9876543210};
      std::size_t slots = 16;
      // Grows to the smallest power of two at least twice the count, starting from 16. For 200000
      // names that is 524288 slots and within is 512; in a smoke run, 4096 slots and within is 4.
      while (slots < count * 2) {
        slots *= 2;
      }
      const std::uint64_t mask = slots - 1;
      const std::uint64_t within = std::max<std::uint64_t>(slots >> 10, 1);
      for (std::uint64_t i = 0; names.size() < count; ++i) {
        // "flood/", eight base-62 characters and "xx" make 16 bytes. About one candidate in 1024
        // passes, so the loop tries roughly 1024 names per name kept.
        std::string name = "flood/" + NameOf(PrintableWord(i), 0).substr(0, 8) + "xx";
        if ((zelfs::SipHash<1, 3>(key, name, [](std::uint64_t w) { return w; }) & mask) < within) {
          names.push_back(std::move(name));
        }
      }
    }
    // Every entry is empty and stored, so the archive's size comes almost wholly from its
    // directory.
    WriteArchive(path, names, std::vector<std::string>(names.size()), 0);
  }
  return made.emplace(kind, path).first->second;
}

std::size_t FloodEntries() {
  return Smoke() ? 2000 : 200000;
}

const std::string& ManyArchive() {
  // A million entries is past the 16-bit entry count of the plain end record, so this archive gets
  // the zip64 end records PassOverNames reads.
  return TinyArchive(ManyEntries());
}

std::vector<std::string> SampleNames(std::size_t count, std::size_t sample) {
  // Seeded by count, so the same count always gives the same sample. The names match TinyArchive's
  // because both use EntryName.
  std::mt19937 random(static_cast<std::uint32_t>(count));
  std::uniform_int_distribution<std::size_t> pick(0, count - 1);
  std::set<std::size_t> chosen;
  // The set drops repeated indices, and capping at count lets the loop end when sample exceeds
  // count.
  while (chosen.size() < std::min(sample, count)) {
    chosen.insert(pick(random));
  }
  std::vector<std::string> names;
  for (const std::size_t i : chosen) {
    names.push_back(EntryName(static_cast<int>(i)));
  }
  // The set iterates in ascending order, so the shuffle keeps the names from arriving sorted.
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

} // namespace zelfs_bench
