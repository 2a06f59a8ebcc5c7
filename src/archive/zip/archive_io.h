// How minizip reads an archive: its table of file functions, built over the platform's
// positional reader, and the handle it opens through that table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <ioapi.h>
#include <unzip.h>

#include "platform/platform.h"

namespace zelfs {

// One archive file as minizip sees it: a stream with a position, which minizip reads in
// many small pieces (a header field at a time), and the library's own positional reads.
//
// Opening an archive, minizip searches the last 64 KiB of the file backwards for the end
// records, in small overlapping steps: the stream reads that tail once, up front, and serves
// the search (and, in a small archive, the whole central directory) from it. minizip's few
// other reads (a zip64 end record far from the end, the first directory record) go through
// a small window of the file, so that reading a field at a time costs one read per window.
//
// The file is opened before minizip sees the table, so the table's open function acquires
// nothing and nothing can leak between it and minizip's handle. One ArchiveIo serves one
// minizip handle, and must outlive it.
class ArchiveIo {
public:
  explicit ArchiveIo(std::unique_ptr<platform::PositionalReader> file);
  ArchiveIo(const ArchiveIo&) = delete;
  ArchiveIo& operator=(const ArchiveIo&) = delete;

  zlib_filefunc64_def* table() { return &table_; }
  // The archive file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to count bytes at offset: from the copy of the tail while there is one and
  // they lie in it, else straight from the file (not through the window, which is for
  // minizip's field-at-a-time reads). Short at the end of the file. Once the tail is
  // dropped, any number of threads may call it at once.
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset);
  // Where minizip last moved the stream to by an absolute seek. Once it has opened an
  // archive, that is where it read the first central directory record.
  std::uint64_t last_absolute_seek() const { return last_absolute_seek_; }
  // Frees the copy of the file's tail, once the archive's directory has been read.
  void DropTail();
  // Gives the file up (no minizip handle may use the stream after), for a file that is not
  // a zip archive to be asked what else it is.
  std::unique_ptr<platform::PositionalReader> ReleaseFile() { return std::move(file_); }
  // The copy of the file's last bytes (up to kTail) while it is held, and where they begin.
  const unsigned char* tail() const { return tail_.get(); }
  std::size_t tail_length() const { return tail_length_; }
  std::uint64_t tail_start() const { return tail_start_; }

private:
  static constexpr std::size_t kWindow = 8 * 1024;
  // As far back as minizip searches for the end record (a 64 KiB comment and the record),
  // and the zip64 locator and end record before it, which Zip64BehindPrefix reads.
  static constexpr std::size_t kTail = 0xffff + 22 + 20 + 56;

  static voidpf ZCALLBACK Open(voidpf io, const void* path, int mode);
  static uLong ZCALLBACK Read(voidpf io, voidpf stream, void* into, uLong count);
  static uLong ZCALLBACK Write(voidpf io, voidpf stream, const void* from, uLong count);
  static ZPOS64_T ZCALLBACK Tell(voidpf io, voidpf stream);
  static long ZCALLBACK Seek(voidpf io, voidpf stream, ZPOS64_T offset, int origin);
  static int ZCALLBACK Close(voidpf io, voidpf stream);
  static int ZCALLBACK Error(voidpf io, voidpf stream);

  // Reads count bytes at the stream's position and moves it past them.
  std::size_t ReadHere(void* into, std::size_t count);

  std::unique_ptr<platform::PositionalReader> file_;
  std::uint64_t size_;
  zlib_filefunc64_def table_{};
  std::uint64_t position_ = 0;
  std::uint64_t last_absolute_seek_ = 0;
  std::uint64_t tail_start_ = 0;
  std::size_t tail_length_ = 0;
  std::unique_ptr<unsigned char[]> tail_;
  std::uint64_t window_start_ = 0;
  std::size_t window_length_ = 0;
  std::unique_ptr<unsigned char[]> window_;
};

struct CloseUnzip {
  void operator()(std::remove_pointer_t<unzFile>* archive) const { unzClose(archive); }
};
// minizip's handle on an archive, closed when dropped.
using UnzipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, CloseUnzip>;

// minizip's handle on the archive io reads, positioned on its first entry; null when the
// file is not a zip archive (this is where such a file is refused).
UnzipHandle OpenUnzip(ArchiveIo& io);

} // namespace zelfs
