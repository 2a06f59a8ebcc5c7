// Archives of stored entries (ISO 9660 images, the game archives): the library against the
// least the same work takes with pread, side by side in one process, interleaved
// (bench/stored_archives.py writes the archives and runs it).
//
//   stored_archives read-all ARCHIVE MANIFEST [RUNS]  every file the manifest lists
//                        ("OFFSET SIZE NAME" a line) opened and read whole, against one
//                        pread of its bytes into a buffer of its size
//   stored_archives open ARCHIVE OFFSET SIZE [RUNS]   zelFSOpen alone, against opening the
//                        file and one pread of its directory (SIZE bytes at OFFSET)
//
// Prints the medians of CPU time (this process's, per run) and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interleaved.h"
#include "zelFSBase.h"

namespace {

struct File {
  std::uint64_t offset;
  std::uint64_t size;
  std::string name;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "stored_archives: %s\n", what.c_str());
  std::exit(1);
}

void LibraryReadAll(const std::string& archive, const std::vector<File>& files) {
  zelFSFileSystem* fs = zelFSOpen(archive.c_str());
  if (fs == nullptr) {
    Fail("the library cannot open " + archive);
  }
  static std::vector<char> sink(1 << 20);
  for (const File& file : files) {
    zelFSFile* opened = zelFSCreateFile(fs, file.name.c_str(), ZELFS_MODE_READ);
    if (opened == nullptr) {
      Fail("the library cannot open " + file.name);
    }
    while (zelFSReadFile(opened, sink.data(), static_cast<std::uint32_t>(sink.size())) > 0) {
    }
    zelFSCloseFile(opened);
  }
  zelFSClose(fs);
}

// The least a reader does: each file's bytes, read at once into a buffer of their own.
void PreadAll(const std::string& archive, const std::vector<File>& files) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot open " + archive);
  }
  for (const File& file : files) {
    const std::unique_ptr<char[]> bytes(new char[file.size == 0 ? 1 : file.size]);
    if (::pread(fd, bytes.get(), file.size, static_cast<off_t>(file.offset)) !=
        static_cast<ssize_t>(file.size)) {
      Fail("short read of " + file.name);
    }
  }
  ::close(fd);
}

void PreadDirectory(const std::string& archive, std::uint64_t offset, std::uint64_t size) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot open " + archive);
  }
  const std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  if (::pread(fd, bytes.get(), size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
    Fail("short read of the directory");
  }
  ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: stored_archives read-all ARCHIVE MANIFEST [RUNS]\n"
                         "       stored_archives open ARCHIVE OFFSET SIZE [RUNS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string archive = argv[2];
  std::function<void()> library;
  std::function<void()> least;
  std::vector<File> files;
  int runs = 9;
  if (mode == "read-all") {
    std::ifstream manifest(argv[3]);
    for (File file;
         manifest >> file.offset >> file.size && std::getline(manifest >> std::ws, file.name);) {
      files.push_back(file);
    }
    runs = argc > 4 ? std::atoi(argv[4]) : runs;
    library = [&] { LibraryReadAll(archive, files); };
    least = [&] { PreadAll(archive, files); };
  } else if (mode == "open" && argc >= 5) {
    const std::uint64_t offset = std::strtoull(argv[3], nullptr, 10);
    const std::uint64_t size = std::strtoull(argv[4], nullptr, 10);
    runs = argc > 5 ? std::atoi(argv[5]) : runs;
    library = [&] {
      zelFSFileSystem* fs = zelFSOpen(archive.c_str());
      if (fs == nullptr) {
        Fail("the library cannot open " + archive);
      }
      zelFSClose(fs);
    };
    least = [&archive, offset, size] { PreadDirectory(archive, offset, size); };
  } else {
    Fail("unknown mode " + mode);
  }
  const auto [a, b] = zelfs::bench::InterleavedMedians(library, least, runs);
  std::printf("%s %s: library %.3f ms, pread %.3f ms, ratio %.3f (medians of %d, CPU time)\n",
              mode.c_str(), archive.c_str(), a * 1e3, b * 1e3, a / b, runs);
  return 0;
}
