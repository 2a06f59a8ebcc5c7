// The two interfaces behind the public handles. Each backend implements a pair: a file
// system that opens files by name, and the files it hands out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"

namespace zelfs {

// One Read or Write moves at most this many bytes, so that its signed 32-bit result can
// always report what it moved. A larger request is served short, never with a negative
// count.
inline constexpr std::uint32_t kMaxTransfer = std::numeric_limits<std::int32_t>::max();

inline std::uint32_t ClampTransfer(std::uint32_t count) {
  return std::min(count, kMaxTransfer);
}

// An open file. It keeps no link to the file system that opened it.
class IFile {
public:
  virtual ~IFile() = default;

  // Copies up to count bytes (at most kMaxTransfer) into destination; returns how many.
  virtual std::int32_t Read(void* destination, std::uint32_t count) = 0;
  // Writes up to count bytes (at most kMaxTransfer) from source; returns how many.
  virtual std::int32_t Write(const void* source, std::uint32_t count) = 0;
  // The byte position, or -1 on error or when it does not fit a non-negative int32_t.
  virtual std::int32_t GetPosition() = 0;
  // origin is 0 (start), 1 (current position) or 2 (end). 0 on success, non-zero on failure.
  virtual std::int32_t Seek(std::int32_t offset, std::int32_t origin) = 0;
  // 1 when the file is at its end, 0 otherwise; each backend says when that is.
  virtual std::int32_t IsEof() = 0;
  // Ends the file before it is destroyed: writes out what is still buffered and releases
  // it. False when what was written may not have reached its store. Nothing may be called
  // after it but the destructor and LastFailure.
  virtual bool Close() = 0;
  // Why the last call failed (a short count that was not the end of the file, -1, a
  // non-zero seek, a false Close); kNone when it did not, or the cause is unknown.
  virtual Failure LastFailure() const = 0;
};

// What a name is, as its store records it.
struct EntryInfo {
  std::uint64_t size = 0;     // a file's length in bytes; 0 for a folder
  std::int64_t modified = -1; // seconds since 1970-01-01 00:00 UTC, or -1 where none is kept
  bool folder = false;
};

// An open folder: its names, one at a time, sorted by their bytes, each once. Used by one
// thread at a time; it keeps no link to its file system.
class IFolder {
public:
  virtual ~IFolder() = default;
  // The next name (valid until the next call) and its info, or null at the end.
  virtual const char* Next(EntryInfo& info) = 0;
};

// A folder whose names were all read when it was opened.
class ListedFolder final : public IFolder {
public:
  // The names and their infos, the names' bytes in one buffer: a folder of many names
  // costs a few allocations, not one a name.
  class Names {
  public:
    void reserve(std::size_t count) { items_.reserve(count); }
    void emplace_back(std::string_view name, const EntryInfo& info) {
      items_.push_back({text_.size(), name.size(), info});
      text_.append(name);
      text_.push_back('\0');
    }
    std::size_t size() const { return items_.size(); }
    std::string_view name(std::size_t i) const { return {Text(i), items_[i].size}; }
    const char* Text(std::size_t i) const { return text_.data() + items_[i].text; }
    const EntryInfo& info(std::size_t i) const { return items_[i].info; }
    // By their bytes.
    void Sort() {
      const auto before = [this](const Item& a, const Item& b) {
        return std::string_view(text_.data() + a.text, a.size) <
               std::string_view(text_.data() + b.text, b.size);
      };
      if (!std::is_sorted(items_.begin(), items_.end(), before)) { // an archive's come sorted
        std::sort(items_.begin(), items_.end(), before);
      }
    }

  private:
    struct Item {
      std::size_t text;
      std::size_t size;
      EntryInfo info;
    };
    std::string text_;
    std::vector<Item> items_;
  };

  // Takes the names, in any order, and sorts them by their bytes.
  explicit ListedFolder(Names names) : names_(std::move(names)) { names_.Sort(); }
  const char* Next(EntryInfo& info) override {
    if (next_ == names_.size()) {
      return nullptr;
    }
    info = names_.info(next_);
    return names_.Text(next_++);
  }

private:
  Names names_;
  std::size_t next_ = 0;
};

// An open file system: a root under which files are opened by relative UTF-8 names.
class IFileSystem {
public:
  virtual ~IFileSystem() = default;

  // Whether name (resolved as OpenFile resolves it; "" is the root) is a file or a folder,
  // with its info; false and why as an open of it would say (kNoEntry, kOutsideRoot,
  // kThroughFile, kDamaged...). Reads no file's bytes and changes nothing.
  virtual bool Stat(const char* name, EntryInfo& info, Failure& why) = 0;
  // The names in the folder called name ("" is the root); null and why when it is none.
  virtual std::unique_ptr<IFolder> OpenFolder(const char* name, Failure& why) = 0;

  // Opens the file called name with an open mode (see the public header); null on failure,
  // with the reason in why. Any number of threads may call it at once.
  virtual std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode, Failure& why) = 0;
  // The same, for a caller that needs no reason.
  std::unique_ptr<IFile> OpenFile(const char* name, std::int32_t mode) {
    Failure ignored;
    return OpenFile(name, mode, ignored);
  }
};

} // namespace zelfs
