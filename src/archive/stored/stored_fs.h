// The archives whose entries are stored bytes, each at an offset of the file with its size
// (or in a few such pieces), listed once in a directory: ISO 9660 images and the classic
// game archives (Quake's PAK, Doom's WAD, Build's GRP, Descent's HOG and MVL, Independence
// War's SLB). Each format is a small reader of its header and directory; what an entry is
// and how it is read is the same for all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_fs.h"
#include "archive/name_index.h"
#include "platform/platform.h"

namespace zelfs {

// What a format's reader lists: the entries, by place, and their names.
struct StoredDirectory {
  struct Piece {
    std::uint64_t offset;
    std::uint64_t size;
  };
  struct Entry {
    std::uint64_t offset; // the bytes, when they are one piece
    std::uint64_t size;
    std::uint32_t first_piece = 0; // else pieces[first_piece, first_piece + piece_count)
    std::uint32_t piece_count = 0;
    bool unsupported = false;   // stored in a way this library does not read
    std::int64_t modified = -1; // where the format records a time (ISO 9660)
  };
  const char* format = "";
  std::vector<Entry> entries;
  std::vector<Piece> pieces;
  NameIndex index;
  // A format may read its directory's records at open and list them the first time a name
  // is looked up: then records holds them, and list lists them.
  struct Records {
    std::unique_ptr<std::uint8_t[]> bytes; // not zeroed first: read over at once
    std::size_t size = 0;
    const std::uint8_t* data() const { return bytes.get(); }
  } records;
  void (*list)(StoredDirectory& directory) = nullptr;

  // The next entry: a file of size bytes at offset, found by name (relative to folder)
  // unless another file of that name wins (see NameIndex::Wins).
  void Add(std::string_view name, std::uint64_t offset, std::uint64_t size,
           NameIndex::Folder folder = NameIndex::kRoot) {
    index.AddIn(folder, name, false);
    entries.push_back({offset, size});
  }
  // The next entry: a file whose bytes are the pieces given, one after another.
  void Add(std::string_view name, const std::vector<Piece>& file_pieces,
           NameIndex::Folder folder = NameIndex::kRoot) {
    Entry entry{0, 0, static_cast<std::uint32_t>(pieces.size()),
                static_cast<std::uint32_t>(file_pieces.size())};
    for (const Piece& piece : file_pieces) {
      entry.size += piece.size;
    }
    pieces.insert(pieces.end(), file_pieces.begin(), file_pieces.end());
    index.AddIn(folder, name, false);
    entries.push_back(entry);
  }
  // The next entry: a folder, which names may be added in.
  NameIndex::Folder AddFolder(std::string_view name, NameIndex::Folder folder = NameIndex::kRoot) {
    entries.push_back({0, 0});
    return index.AddIn(folder, name, true);
  }
};

// A StoredFS over the archive file holds, when its header is that of one of the formats;
// null otherwise (kNotFileSystem), or when its directory cannot be read (kDamaged: cut
// short, or claiming more than the file holds; kNoMemory).
std::unique_ptr<IFileSystem> OpenStoredArchive(std::unique_ptr<platform::PositionalReader> file,
                                               Failure& why);

class StoredFS final : public ArchiveFS {
public:
  StoredFS(std::unique_ptr<platform::PositionalReader> file,
           std::unique_ptr<StoredDirectory> directory);

  // The format's name ("ISO 9660", "PAK", "WAD"...).
  const char* format() const { return directory_->format; }
  std::vector<std::string> names() const { return Listed().index.Names(); }

private:
  // The directory, listed (once, from any thread) from the records read at open.
  const StoredDirectory& Listed() const;

  std::size_t Find(std::string_view name) const override { return Listed().index.Find(name); }
  bool IsStoredName(std::size_t place, std::string_view name) const override {
    return Listed().index.IsNamed(place, name);
  }
  bool IsFolder(std::string_view name) const override { return Listed().index.IsFolder(name); }
  bool RunsThroughFile(std::string_view name) const override {
    return Listed().index.RunsThroughFile(name);
  }
  EntryInfo InfoOf(std::size_t place) const override;
  bool List(std::string_view folder, ListedFolder::Names& names) const override {
    return ListIndex(Listed().index, folder, names);
  }
  // Whether the file holds size bytes at offset.
  bool Holds(std::uint64_t offset, std::uint64_t size) const;
  // Every entry is read from the file as it is read, piece by piece, neither decoded nor
  // cached. Its bytes must lie wholly inside the file.
  std::unique_ptr<IFile> OpenInPlace(std::size_t place, Failure& why) override;
  SharedBytes Decode(std::size_t place, Failure& why) override;

  std::shared_ptr<platform::PositionalReader> file_;
  std::unique_ptr<StoredDirectory> directory_;
  mutable std::once_flag listed_;
};

} // namespace zelfs
