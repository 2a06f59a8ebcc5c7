// Writes one file of a folder or zip archive to stdout: consumer_cpp FS NAME
#include <zelFSBase.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif
#include <iostream>
#include <memory>
#include <vector>

namespace {

struct CloseFileSystem {
  void operator()(zelFSFileSystem* fs) const { zelFSClose(fs); }
};
struct CloseFile {
  void operator()(zelFSFile* file) const { zelFSCloseFile(file); }
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: consumer_cpp FS NAME\n";
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); // the file's bytes, untranslated
#endif
  std::unique_ptr<zelFSFileSystem, CloseFileSystem> fs(zelFSOpen(argv[1]));
  std::unique_ptr<zelFSFile, CloseFile> file(zelFSCreateFile(fs.get(), argv[2], ZELFS_MODE_READ));
  if (!file) {
    std::cerr << "consumer_cpp: cannot open " << argv[2] << " in " << argv[1] << "\n";
    return 1;
  }
  std::vector<char> buffer(4096);
  for (std::int32_t got; (got = zelFSReadFile(file.get(), buffer.data(),
                                              static_cast<std::uint32_t>(buffer.size()))) > 0;) {
    std::cout.write(buffer.data(), got);
  }
  return 0;
}
