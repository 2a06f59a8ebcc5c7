// Writes the seed corpora of the fuzz targets into a folder: archive/ holds archives made by
// the tests' own means (minizip's writer and crafted bytes), text/ holds short texts.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/archives.h"

namespace fs = std::filesystem;
using zelfs::testing::SeedArchives;
using zelfs::testing::WriteZip;

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  const fs::path root(argv[1]);
  fs::create_directories(root / "archive");
  fs::create_directories(root / "text");
  auto write = [](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  };
  for (const auto& [name, bytes] : SeedArchives()) {
    write(root / "archive" / (name + ".zip"), bytes);
  }
  WriteZip(root / "archive" / "minizip.zip",
           {{"hello.txt", "Hello from a seed\n"}, {"dir/", "", false}, {"dir/file.txt", "x"}});
  const std::string texts[] = {
      "",
      "plain text",
      "a<b & z \"quoted\" 'single'",
      "&lt;&gt;&amp;&quot;&apos;&AMP;&#60;&",
      " \t padded \t ",
      "caf\xC3\xA9 \xF0\x9F\x98\x80",
      "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xFF",
      std::string("\x3D\xD8\x00\xDE", 4), // UTF-16 units with a NUL byte
  };
  int index = 0;
  for (const std::string& text : texts) {
    write(root / "text" / ("seed-" + std::to_string(index++)), text);
  }
  return 0;
}
