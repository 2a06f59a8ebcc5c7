// Writes one file of a folder or an archive to stdout, through the C++ face:
// consumer_cpp FS NAME
#include <zelFSBase.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif
#include <cstddef>
#include <iostream>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: consumer_cpp FS NAME\n";
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); // the file's bytes, untranslated
#endif
  try {
    const zelfs::FileSystem fs(argv[1]);
    const std::vector<std::byte> bytes = fs.open(argv[2]).read_all();
    std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
  } catch (const std::system_error& failure) {
    std::cerr << "consumer_cpp: cannot read " << argv[2] << " in " << argv[1] << ": "
              << failure.code().message() << "\n";
    return 1;
  }
  return 0;
}
