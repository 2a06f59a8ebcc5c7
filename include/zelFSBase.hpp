// zelFSBase's C++ face (C++17, header only): owning handles over the ten C functions of
// zelFSBase.h, a whole file read into a vector, and an std::istream over a file, so that
// std::getline and >> read an asset wherever it lies. It adds nothing to the library's
// exports and changes nothing in its C ABI; a host may ignore it.
//
// Failures throw std::system_error carrying the library's reason (errno on POSIX systems,
// the thread's last error on Windows, as zelFSBase.h lists them); each call has an overload
// taking a std::error_code& instead, which never throws.
//
//   zelfs::FileSystem fs("assets.zip");
//   zelfs::istream level(fs.open("levels/level-1.txt"));
//   for (std::string line; std::getline(level, line);) { ... }
#ifndef ZELFSBASE_HPP
#define ZELFSBASE_HPP

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <limits>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "zelFSBase.h"

#ifdef _WIN32
// As the system's own headers declare it, without <windows.h> and its macros.
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError(void);
#endif

namespace zelfs {

// Why the library's last call on this thread failed: read it right after the call.
inline std::error_code last_error() noexcept {
#ifdef _WIN32
  return {static_cast<int>(GetLastError()), std::system_category()};
#else
  return {errno, std::generic_category()};
#endif
}

namespace detail {

inline void throw_if(const std::error_code& error, const char* what) {
  if (error) {
    throw std::system_error(error, what);
  }
}

// A failed call's reason; EINVAL's should the library have left none.
inline std::error_code failure() noexcept {
  const std::error_code error = last_error();
  return error ? error : std::make_error_code(std::errc::invalid_argument);
}

} // namespace detail

// An open file, closed when destroyed. Move-only.
class File {
public:
  File() noexcept = default;
  // Takes ownership of handle (may be null).
  explicit File(zelFSFile* handle) noexcept : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      std::error_code ignored;
      close(ignored);
      handle_ = other.release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file; a failure to write out what it buffered is lost here: call close()
  // first to know.
  ~File() {
    std::error_code ignored;
    close(ignored);
  }

  zelFSFile* get() const noexcept { return handle_; }
  zelFSFile* release() noexcept { return std::exchange(handle_, nullptr); }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Reads up to count bytes; fewer only at the end of the file.
  std::size_t read(void* into, std::size_t count, std::error_code& error) noexcept {
    error.clear();
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
      const std::size_t want = std::min<std::size_t>(count - done, kMostPerCall);
      const std::int32_t got = zelFSReadFile(handle_, out + done, static_cast<std::uint32_t>(want));
      done += got > 0 ? static_cast<std::size_t>(got) : 0;
      if (got < 0 || static_cast<std::size_t>(got) < want) {
        if (handle_ == nullptr || !zelFSIsFileEof(handle_)) {
          error = detail::failure();
        }
        break;
      }
    }
    return done;
  }
  std::size_t read(void* into, std::size_t count) {
    std::error_code error;
    const std::size_t done = read(into, count, error);
    detail::throw_if(error, "zelFSReadFile");
    return done;
  }

  // Writes all count bytes, or fails.
  void write(const void* from, std::size_t count, std::error_code& error) noexcept {
    error.clear();
    const auto* in = static_cast<const char*>(from);
    for (std::size_t done = 0; done < count;) {
      const std::size_t want = std::min<std::size_t>(count - done, kMostPerCall);
      const std::int32_t put = zelFSWriteFile(handle_, in + done, static_cast<std::uint32_t>(want));
      if (put <= 0 || static_cast<std::size_t>(put) < want) {
        error = detail::failure();
        return;
      }
      done += want;
    }
  }
  void write(const void* from, std::size_t count) {
    std::error_code error;
    write(from, count, error);
    detail::throw_if(error, "zelFSWriteFile");
  }

  // Moves the position to offset from origin (ZELFS_SEEK_SET, _CUR or _END).
  // A refused seek leaves the position where it was, whatever the store (an archive's file
  // alone would move to its start or its end).
  void seek(std::int64_t offset, int origin, std::error_code& error) noexcept {
    error.clear();
    if (offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max()) {
      error = std::make_error_code(std::errc::value_too_large);
      return;
    }
    if (handle_ == nullptr) {
      error = detail::failure();
      return;
    }
    const std::int32_t was = zelFSGetFilePosition(handle_);
    if (zelFSSeekFile(handle_, static_cast<std::int32_t>(offset), origin) != 0) {
      error = detail::failure();
      if (was >= 0 && zelFSGetFilePosition(handle_) != was) {
        zelFSSeekFile(handle_, was, ZELFS_SEEK_SET);
      }
    }
  }
  void seek(std::int64_t offset, int origin = ZELFS_SEEK_SET) {
    std::error_code error;
    seek(offset, origin, error);
    detail::throw_if(error, "zelFSSeekFile");
  }

  // The position, from the start.
  std::int64_t tell(std::error_code& error) const noexcept {
    error.clear();
    const std::int32_t position = handle_ != nullptr ? zelFSGetFilePosition(handle_) : -1;
    if (position < 0) {
      error = detail::failure();
    }
    return position;
  }
  std::int64_t tell() const {
    std::error_code error;
    const std::int64_t position = tell(error);
    detail::throw_if(error, "zelFSGetFilePosition");
    return position;
  }

  // Whether a read has reached the end of the file (see zelFSIsFileEof).
  bool eof() const noexcept { return zelFSIsFileEof(handle_) != 0; }

  // The rest of the file, from the position to its end.
  std::vector<std::byte> read_all(std::error_code& error) {
    error.clear();
    std::vector<std::byte> bytes;
    // The size where the file tells it (a disk file of 2 GiB or more does not): one read
    // into a buffer of that size, and one more to see the end.
    std::size_t size = kPiece;
    std::error_code probe;
    const std::int64_t here = tell(probe);
    if (!probe) {
      seek(0, ZELFS_SEEK_END, probe);
      const std::int64_t end = probe ? -1 : tell(probe);
      seek(here, ZELFS_SEEK_SET, error);
      if (error) {
        return {};
      }
      if (end >= here) {
        size = static_cast<std::size_t>(end - here) + 1;
      }
    }
    for (;;) {
      const std::size_t filled = bytes.size();
      bytes.resize(filled + size);
      const std::size_t got = read(bytes.data() + filled, size, error);
      bytes.resize(filled + got);
      if (error) {
        return {};
      }
      if (got < size) {
        return bytes;
      }
      size = kPiece;
    }
  }
  std::vector<std::byte> read_all() {
    std::error_code error;
    std::vector<std::byte> bytes = read_all(error);
    detail::throw_if(error, "zelFSReadFile");
    return bytes;
  }

  // Closes the file now. A file written to reports here when what it buffered could not
  // be written out (a full disk...).
  void close(std::error_code& error) noexcept {
    error.clear();
    if (handle_ != nullptr && zelFSCloseFile(release()) == 0) {
      error = detail::failure();
    }
  }
  void close() {
    std::error_code error;
    close(error);
    detail::throw_if(error, "zelFSCloseFile");
  }

private:
  static constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
  static constexpr std::size_t kPiece = 64 * 1024;
  zelFSFile* handle_ = nullptr;
};

// A folder or an archive, closed when destroyed. Move-only; files opened from it outlive it.
// One name of a folder, and what it is.
struct Entry {
  std::string name;
  zelFSInfo info;
  bool is_folder() const noexcept { return info.type == ZELFS_TYPE_FOLDER; }
};

// An open folder, closed when destroyed; its names in a range-for, sorted by their bytes:
//   for (const zelfs::Entry& entry : fs.list("maps")) ...
class Folder {
public:
  Folder() noexcept = default;
  explicit Folder(zelFSFolder* handle) noexcept : handle_(handle) { advance(); }
  Folder(Folder&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), entry_(std::move(other.entry_)),
        done_(other.done_) {}
  Folder& operator=(Folder&& other) noexcept {
    if (this != &other) {
      zelFSCloseFolder(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
      entry_ = std::move(other.entry_);
      done_ = other.done_;
    }
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { zelFSCloseFolder(handle_); }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // A single-pass input iterator over the names.
  class iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;
    iterator() noexcept = default;
    explicit iterator(Folder* folder) noexcept : folder_(folder) {}
    reference operator*() const noexcept { return folder_->entry_; }
    pointer operator->() const noexcept { return &folder_->entry_; }
    iterator& operator++() {
      folder_->advance();
      return *this;
    }
    bool operator==(const iterator& other) const noexcept {
      return (folder_ == nullptr || folder_->done_) ==
             (other.folder_ == nullptr || other.folder_->done_);
    }
    bool operator!=(const iterator& other) const noexcept { return !(*this == other); }

  private:
    Folder* folder_ = nullptr;
  };
  iterator begin() noexcept { return iterator(this); }
  iterator end() noexcept { return iterator(); }

private:
  void advance() {
    const char* name = handle_ != nullptr ? zelFSReadFolder(handle_, &entry_.info) : nullptr;
    done_ = name == nullptr;
    if (!done_) {
      entry_.name = name;
    }
  }

  zelFSFolder* handle_ = nullptr;
  Entry entry_{};
  bool done_ = true;
};

class FileSystem {
public:
  FileSystem() noexcept = default;
  explicit FileSystem(const std::string& path) {
    std::error_code error;
    *this = FileSystem(path, error);
    detail::throw_if(error, "zelFSOpen");
  }
  FileSystem(const std::string& path, std::error_code& error) noexcept
      : handle_(zelFSOpen(path.c_str())) {
    error.clear();
    if (handle_ == nullptr) {
      error = detail::failure();
    }
  }
  FileSystem(FileSystem&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  FileSystem& operator=(FileSystem&& other) noexcept {
    if (this != &other) {
      zelFSClose(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  ~FileSystem() { zelFSClose(handle_); }

  zelFSFileSystem* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // The file called name (relative to the root, '/' between folders), in one of the
  // ZELFS_MODE_* modes.
  File open(const std::string& name, int mode, std::error_code& error) const noexcept {
    error.clear();
    File file(zelFSCreateFile(handle_, name.c_str(), mode));
    if (!file) {
      error = detail::failure();
    }
    return file;
  }
  File open(const std::string& name, int mode = ZELFS_MODE_READ) const {
    std::error_code error;
    File file = open(name, mode, error);
    detail::throw_if(error, "zelFSCreateFile");
    return file;
  }

  // Layers: one file system over several, the first on top (see zelFSOpenLayers).
  static FileSystem layers(const std::vector<std::string>& paths, std::error_code& error) {
    std::vector<const char*> texts;
    for (const std::string& path : paths) {
      texts.push_back(path.c_str());
    }
    FileSystem fs;
    fs.handle_ = zelFSOpenLayers(texts.data(), static_cast<std::int32_t>(texts.size()));
    error.clear();
    if (fs.handle_ == nullptr) {
      error = detail::failure();
    }
    return fs;
  }
  static FileSystem layers(const std::vector<std::string>& paths) {
    std::error_code error;
    FileSystem fs = layers(paths, error);
    detail::throw_if(error, "zelFSOpenLayers");
    return fs;
  }

  // What name is ("" is the root); reads nothing, opens nothing.
  zelFSInfo stat(const std::string& name, std::error_code& error) const noexcept {
    zelFSInfo info{};
    error.clear();
    if (zelFSStat(handle_, name.c_str(), &info) != 1) {
      error = detail::failure();
    }
    return info;
  }
  zelFSInfo stat(const std::string& name) const {
    std::error_code error;
    const zelFSInfo info = stat(name, error);
    detail::throw_if(error, "zelFSStat");
    return info;
  }
  // Whether name is a file or a folder of the file system.
  bool exists(const std::string& name) const noexcept {
    return zelFSStat(handle_, name.c_str(), nullptr) == 1;
  }

  // The names of the folder called name ("" is the root), for a range-for.
  Folder list(const std::string& name, std::error_code& error) const noexcept {
    error.clear();
    zelFSFolder* handle = zelFSOpenFolder(handle_, name.c_str());
    if (handle == nullptr) {
      error = detail::failure();
    }
    return Folder(handle);
  }
  Folder list(const std::string& name = "") const {
    std::error_code error;
    Folder folder = list(name, error);
    detail::throw_if(error, "zelFSOpenFolder");
    return folder;
  }

private:
  zelFSFileSystem* handle_ = nullptr;
};

// Creates the one directory path names (its parent must exist).
inline void create_directory(const std::string& path, std::error_code& error) noexcept {
  error.clear();
  if (zelCreateDirectory(path.c_str()) != 1) {
    error = detail::failure();
  }
}
inline void create_directory(const std::string& path) {
  std::error_code error;
  create_directory(path, error);
  detail::throw_if(error, "zelCreateDirectory");
}

// A read buffer over a file: what std::istream reads through. Seeking moves the file.
class filebuf : public std::streambuf {
public:
  explicit filebuf(File& file) : file_(file) { setg(buffer_, buffer_, buffer_); }

protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    std::error_code error;
    const std::size_t got = file_.read(buffer_, sizeof buffer_, error);
    setg(buffer_, buffer_, buffer_ + got);
    if (got == 0 && error) {
      // Not the end: the stream takes the exception as badbit, and rethrows it where its
      // exceptions() ask for badbit.
      throw std::system_error(error, "zelFSReadFile");
    }
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) {
      return pos_type(off_type(-1));
    }
    std::error_code error;
    // Where the reader is: the file's position less what the buffer still holds.
    const std::int64_t at = file_.tell(error) - (egptr() - gptr());
    if (error) {
      return pos_type(off_type(-1));
    }
    if (direction == std::ios_base::cur) {
      if (offset == 0) {
        return pos_type(at);
      }
      offset += at;
    }
    file_.seek(offset, direction == std::ios_base::end ? ZELFS_SEEK_END : ZELFS_SEEK_SET, error);
    if (error) {
      return pos_type(off_type(-1)); // the file, and what the buffer holds, where they were
    }
    setg(buffer_, buffer_, buffer_);
    return pos_type(file_.tell(error));
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

private:
  File& file_;
  char buffer_[4096];
};

// An input stream over a file it owns.
class istream : public std::istream {
public:
  explicit istream(File file) : std::istream(nullptr), file_(std::move(file)), buffer_(file_) {
    rdbuf(&buffer_);
    if (!file_) {
      setstate(std::ios_base::badbit);
    }
  }
  istream(istream&&) = delete; // the buffer refers to the file
  istream& operator=(istream&&) = delete;
  File& file() noexcept { return file_; }

private:
  File file_;
  filebuf buffer_;
};

} // namespace zelfs

#endif // ZELFSBASE_HPP
