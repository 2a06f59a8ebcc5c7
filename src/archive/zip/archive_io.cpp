/*
 * Adapts a positional reader into minizip's stream callbacks. The constructor fills the function
 * table with the static callbacks, sets its opaque to this object, and reads the file's tail once.
 * Open hands that same object back as the stream. minizip then drives Read, Seek and Tell on it.
 * Read goes through ReadHere, which sends large or tail reads to ReadAt and serves small ones from
 * the window. Seek and Tell only move or report position_.
 */
#include "archive/zip/archive_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zelfs {

ArchiveIo::ArchiveIo(std::unique_ptr<platform::PositionalReader> file)
    : file_(std::move(file)), size_(file_->Size()), window_(new unsigned char[kWindow]) {
  table_.zopen64_file = Open;
  table_.zread_file = Read;
  table_.zwrite_file = Write;
  table_.ztell64_file = Tell;
  table_.zseek64_file = Seek;
  table_.zclose_file = Close;
  table_.zerror_file = Error;
  table_.opaque = this;
  // For a 1000-byte file the tail is all of it: length 1000, start 0. Larger files keep their last
  // kTail bytes.
  tail_length_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kTail));
  tail_start_ = size_ - tail_length_;
  // At least one byte is allocated, so an empty file still gets a buffer.
  tail_.reset(new unsigned char[std::max<std::size_t>(tail_length_, 1)]);
  // The start is fixed before this read, and a short read only shrinks the length.
  tail_length_ = file_->ReadAt(tail_.get(), tail_length_, tail_start_);
}

void ArchiveIo::DropTail() {
  tail_.reset();
  tail_length_ = 0;
}

std::size_t ArchiveIo::ReadAt(void* into, std::size_t count, std::uint64_t offset) {
  // The second test keeps the subtraction in the third from wrapping. Once the tail is dropped,
  // only a zero-byte read at tail_start_ is served here.
  if (offset >= tail_start_ && offset - tail_start_ <= tail_length_ &&
      count <= tail_length_ - (offset - tail_start_)) {
    if (count != 0) {
      std::memcpy(into, tail_.get() + (offset - tail_start_), count);
    }
    return count;
  }
  return file_->ReadAt(into, count, offset);
}

std::size_t ArchiveIo::ReadHere(void* into, std::size_t count) {
  std::size_t done = 0;
  // kWindow / 4 is 2048 bytes; reads that large skip the window.
  if (count >= kWindow / 4 || (position_ >= tail_start_ && tail_length_ != 0)) {
    done = ReadAt(into, count, position_); // large, or in the tail
  } else {
    // The window is refilled starting at the position whenever the read would fall before it or
    // run past what it holds.
    if (position_ < window_start_ || position_ - window_start_ + count > window_length_) {
      window_start_ = position_;
      window_length_ = file_->ReadAt(window_.get(), kWindow, position_);
    }
    const std::uint64_t offset = position_ - window_start_;
    // Near the end of the file the window holds fewer bytes, so the read comes back short, or
    // empty past the end.
    done = offset < window_length_ ? std::min<std::size_t>(count, window_length_ - offset) : 0;
    if (done != 0) {
      std::memcpy(into, window_.get() + offset, done);
    }
  }
  position_ += done;
  return done;
}

// The file is already open: the stream minizip keeps is the ArchiveIo itself.
voidpf ZCALLBACK ArchiveIo::Open(voidpf io, const void*, int mode) {
  // Any mode other than plain reading returns null, so minizip's open fails.
  const bool reading = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ;
  return reading ? io : nullptr;
}

uLong ZCALLBACK ArchiveIo::Read(voidpf, voidpf stream, void* into, uLong count) {
  return static_cast<uLong>(static_cast<ArchiveIo*>(stream)->ReadHere(into, count));
}

// Archives are read-only.
uLong ZCALLBACK ArchiveIo::Write(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK ArchiveIo::Tell(voidpf, voidpf stream) {
  return static_cast<ArchiveIo*>(stream)->position_;
}

long ZCALLBACK ArchiveIo::Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& io = *static_cast<ArchiveIo*>(stream);
  switch (origin) {
  case ZLIB_FILEFUNC_SEEK_SET:
    io.position_ = offset;
    // Only absolute seeks are recorded; relative and end seeks leave last_absolute_seek_ as it
    // was.
    io.last_absolute_seek_ = offset;
    return 0;
  case ZLIB_FILEFUNC_SEEK_CUR:
    io.position_ += offset;
    return 0;
  case ZLIB_FILEFUNC_SEEK_END:
    io.position_ = io.size_ + offset;
    return 0;
  default:
    return -1;
  }
}

// The file closes with the ArchiveIo that owns it.
int ZCALLBACK ArchiveIo::Close(voidpf, voidpf) {
  return 0;
}

// A failed read is short, and minizip treats every short read as a damaged archive.
int ZCALLBACK ArchiveIo::Error(voidpf, voidpf) {
  return 0;
}

UnzipHandle OpenUnzip(ArchiveIo& io) {
  // The path is never used: the table's open hands minizip the file already open.
  return UnzipHandle(unzOpen2_64("", io.table()));
}

} // namespace zelfs
