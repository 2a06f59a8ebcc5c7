#include "host.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace zelfs_tool {

std::string Quote(const std::string& text) {
  // The escapes a C programmer reads at a glance; any other control byte is \xHH.
  static constexpr std::pair<char, char> kEscapes[] = {
      {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'},   {'\n', 'n'},  {'\v', 'v'},
      {'\f', 'f'}, {'\r', 'r'}, {'\x1B', 'e'}, {'\\', '\\'},
  };
  std::string quoted = "'";
  for (const char c : text) {
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [c](const auto& pair) { return pair.first == c; });
    const auto byte = static_cast<unsigned char>(c);
    if (escape != std::end(kEscapes)) {
      quoted += {'\\', escape->second};
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      quoted += hex;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::filesystem::path InFolder(const std::string& fs_path, const std::string& name) {
  return std::filesystem::u8path(fs_path + "/" + name);
}

void Report(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zelfs: %s\n", message.c_str());
}

FileSystem OpenFileSystem(const std::string& path) {
  FileSystem fs(zelFSOpen(path.c_str()));
  if (fs == nullptr) {
    throw Failure(kNoFileSystem,
                  "cannot open " + Quote(path) + ": not a directory or a readable zip archive");
  }
  return fs;
}

File OpenForReading(zelFSFileSystem* fs, const std::string& fs_path, const std::string& name) {
  if (IsDirectory(fs_path)) {
    std::error_code error;
    const auto status = std::filesystem::status(InFolder(fs_path, name), error);
    if (std::filesystem::is_directory(status)) {
      throw Failure(kNoName,
                    "cannot open " + Quote(name) + " in " + Quote(fs_path) + ": is a directory");
    }
    if (!std::filesystem::is_regular_file(status)) {
      throw Failure(kNoName,
                    "cannot open " + Quote(name) + " in " + Quote(fs_path) + ": no such file");
    }
  }
  File file(zelFSCreateFile(fs, name.c_str(), ZELFS_MODE_READ));
  if (file == nullptr) {
    throw Failure(kNoName, "cannot open " + Quote(name) + " in " + Quote(fs_path) +
                               ": no such file, or it cannot be read whole");
  }
  return file;
}

FileSystem OpenDestination(const std::string& folder) {
  FileSystem fs(zelFSOpen(folder.c_str()));
  if (fs == nullptr && !IsDirectory(folder) && zelCreateDirectory(folder.c_str()) == 1) {
    fs.reset(zelFSOpen(folder.c_str()));
  }
  if (fs == nullptr || !IsDirectory(folder)) {
    throw Failure(kWriteFailed,
                  "cannot write into " + Quote(folder) +
                      ": not a folder, and it cannot be made (is its parent missing?)");
  }
  return fs;
}

bool IsDirectory(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(std::filesystem::u8path(path), ignored);
}

std::uint64_t ReadAll(zelFSFile* file, const std::string& what,
                      const std::function<void(const char*, std::size_t)>& sink) {
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const std::int32_t got =
        zelFSReadFile(file, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (got > 0) {
      sink(buffer.data(), static_cast<std::size_t>(got));
      total += static_cast<std::uint64_t>(got);
    }
    if (got < static_cast<std::int32_t>(buffer.size())) {
      // Short: the end of the file, or else an error.
      if (zelFSIsFileEof(file) == 0) {
        throw Failure(kFailed, "read error in " + what);
      }
      return total;
    }
  }
}

std::int64_t SizeOf(zelFSFile* file) {
  const std::int32_t start = zelFSGetFilePosition(file);
  if (zelFSSeekFile(file, 0, ZELFS_SEEK_END) != 0) {
    return -1;
  }
  const std::int32_t end = zelFSGetFilePosition(file);
  zelFSSeekFile(file, start < 0 ? 0 : start, ZELFS_SEEK_SET);
  return end;
}

} // namespace zelfs_tool
