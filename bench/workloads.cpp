#include "workloads.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace zelfs_bench {
namespace {

namespace fs = std::filesystem;

// Text that deflates about 3:1: words drawn unevenly from a made-up vocabulary, with
// numbers among them.
class TextMaker {
public:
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
    std::geometric_distribution<std::size_t> pick(0.004);
    std::uniform_int_distribution<int> number(0, 99999);
    std::uniform_int_distribution<int> kind(0, 15);
    while (text.size() < size) {
      const int k = kind(random_);
      if (k == 0) {
        text += std::to_string(number(random_));
      } else {
        text += words_[pick(random_) % words_.size()];
      }
      text += k == 1 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
  }

  std::mt19937& random() { return random_; }

private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

void WriteArchive(const std::string& path, const std::vector<std::string>& names,
                  const std::vector<std::string>& texts, int method = Z_DEFLATED) {
  const std::string partial = path + ".partial";
  zipFile zip = zipOpen64(partial.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    throw std::runtime_error("cannot write " + partial);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    zip_fileinfo info{};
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
  return "dir" + std::to_string(i % 97) + "/entry-" + std::to_string(i) + ".txt";
}

} // namespace

std::string WorkDir() {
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
  state.counters["per_open"] =
      benchmark::Counter(static_cast<double>(opens), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

bool Smoke() {
  return std::getenv("ZELFS_BENCH_SMOKE") != nullptr;
}

const SmallArchive& Small(int n) {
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

const LargeEntry& Large() {
  static const LargeEntry entry = [] {
    LargeEntry made;
    made.size = Smoke() ? (1u << 20) : (64u << 20);
    const std::string tag = std::to_string(made.size >> 20) + "M";
    made.archive = WorkDir() + "/large-" + tag + ".zip";
    made.folder = WorkDir() + "/large-" + tag;
    made.file = made.folder + "/" + kLargeName;
    made.stored_archive = WorkDir() + "/large-stored-" + tag + ".zip";
    if (!fs::exists(made.archive) || !fs::exists(made.file) || !fs::exists(made.stored_archive)) {
      TextMaker maker(64);
      const std::string text = maker.Make(made.size);
      fs::create_directories(made.folder);
      std::ofstream(made.file, std::ios::binary).write(text.data(), text.size());
      WriteArchive(made.archive, {kLargeName}, {text});
      WriteArchive(made.stored_archive, {kLargeName}, {text}, 0);
    }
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
      texts.push_back(std::to_string(i) + "\n");
    }
    WriteArchive(path, names, texts, 0);
  }
  return made.emplace(count, path).first->second;
}

const std::string& ManyArchive() {
  return TinyArchive(ManyEntries());
}

std::vector<std::string> SampleNames(std::size_t count, std::size_t sample) {
  std::mt19937 random(static_cast<std::uint32_t>(count));
  std::uniform_int_distribution<std::size_t> pick(0, count - 1);
  std::set<std::size_t> chosen;
  while (chosen.size() < std::min(sample, count)) {
    chosen.insert(pick(random));
  }
  std::vector<std::string> names;
  for (const std::size_t i : chosen) {
    names.push_back(EntryName(static_cast<int>(i)));
  }
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

} // namespace zelfs_bench
