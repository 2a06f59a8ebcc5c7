// A read-only file system over one 7z archive, read through the LZMA SDK's own 7z code:
// its directory by SzArEx_Open, each block (a "folder" of coders) by SzAr_DecodeFolder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_fs.h"
#include "archive/name_index.h"
#include "archive/shared_bytes.h"
#include "platform/platform.h"

namespace zelfs {

class BlockStream;
class Decoder;

// Whether the first bytes of a file are those of a 7z archive.
bool HasSevenZipSignature(platform::PositionalReader& file);

// A SevenZipFS over the 7z archive that file holds; null when its headers cannot be read:
// kDamaged (cut, damaged, or claiming more than the file can hold), kUnsupported (encrypted
// headers, or a method the SDK does not read them with), kNoMemory. stem is the archive's
// file name without its last extension: a file stored without a name is found under it,
// as 7-Zip lists it.
std::unique_ptr<IFileSystem> OpenSevenZip(std::unique_ptr<platform::PositionalReader> file,
                                          std::string_view stem, Failure& why);

class SevenZipFS final : public ArchiveFS {
public:
  ~SevenZipFS() override;
  SevenZipFS(const SevenZipFS&) = delete;
  SevenZipFS& operator=(const SevenZipFS&) = delete;

  // Every file's name, folders' too, in the archive's order.
  std::vector<std::string> names() const { return index_.Names(); }

private:
  friend std::unique_ptr<IFileSystem> OpenSevenZip(std::unique_ptr<platform::PositionalReader>,
                                                   std::string_view, Failure&);
  struct Database; // the SDK's CSzArEx, and what it was allocated with

  SevenZipFS(std::unique_ptr<platform::PositionalReader> file, std::unique_ptr<Database> db);
  // Indexes the names (UTF-16 in the archive, UTF-8 here, '/' between folders) and the
  // folders they lie in; the first file without a name is called stem.
  void IndexNames(std::string_view stem);

  std::size_t Find(std::string_view name) const override { return index_.Find(name); }
  bool IsStoredName(std::size_t place, std::string_view name) const override {
    return index_.IsNamed(place, name);
  }
  bool IsFolder(std::string_view name) const override { return index_.IsFolder(name); }
  bool RunsThroughFile(std::string_view name) const override {
    return index_.RunsThroughFile(name);
  }
  // A file's size and modification time, as the archive records them.
  EntryInfo InfoOf(std::size_t place) const override;
  bool List(std::string_view folder, ListedFolder::Names& names) const override {
    return ListIndex(index_, folder, names);
  }
  SharedBytes Decode(std::size_t place, Failure& why) override;

  // An entry that is its block whole, decoded straight into its bytes: by the SDK, or by
  // the library's own decoder of a method the SDK leaves out (Deflate, Deflate64, BZip2).
  Failure DecodeWhole(std::uint32_t folder, EntryBytes& bytes);
  Failure DecodeOwn(std::uint32_t folder, Decoder& decoder, EntryBytes& bytes);
  // File, an entry of a block that holds others, at offset in it: read (by read) from the
  // stream of the block kept where the last entry read from it ended, when the entry lies
  // ahead of it, else from a new one; or, when a stream passed over it meanwhile, its bytes
  // as kept then (in passed). One thread at a time reads from a block.
  Failure ReadFromBlock(std::uint32_t folder, std::uint32_t file, std::uint64_t offset,
                        const std::function<Failure(BlockStream&)>& read, SharedBytes& passed);
  // Brings stream to offset in the block. In a block of at most kKeptBlock bytes, each file
  // passed over that was never read is decoded, checked and kept until it is asked for: a
  // host reads a solid block's files in its own order, and each is then decoded once.
  Failure PassTo(std::uint32_t folder, BlockStream& stream, std::uint64_t offset);
  // The bytes kept of file when a stream passed over it, handed over (kept no longer).
  SharedBytes TakePassed(std::uint32_t file);
  // The next size bytes of stream into bytes, in a buffer of first bytes that doubles as
  // they come: memory follows the bytes the block really gives.
  static Failure ReadGrowing(BlockStream& stream, std::uint64_t size, std::uint64_t first,
                             EntryBytes& bytes);
  // Gives a block back: its stream is kept, when it is still worth keeping.
  void ReleaseBlock(std::uint32_t folder, std::unique_ptr<BlockStream> stream);
  // Counts file of folder as read; a block all of whose files were read is kept no longer.
  void MarkRead(std::uint32_t file, std::uint32_t folder);

  std::unique_ptr<platform::PositionalReader> file_;
  std::unique_ptr<Database> db_;
  NameIndex index_;

  // The streams of blocks kept where their last entry ended (so that reading a solid
  // block's entries in order decodes it once), the latest last; the blocks threads read
  // from now.
  struct KeptStream {
    std::uint32_t folder;
    std::unique_ptr<BlockStream> stream;
  };
  std::mutex blocks_mutex_;
  std::condition_variable block_released_;
  std::vector<KeptStream> kept_;
  std::vector<std::uint32_t> busy_;
  std::vector<std::uint32_t> unread_; // by block: its files not yet decoded once
  std::vector<bool> read_once_;       // by file
  // Files decoded in passing, until they are asked for (then the cache keeps them).
  std::unordered_map<std::uint32_t, SharedBytes> passed_;
};

} // namespace zelfs
