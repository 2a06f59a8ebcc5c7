// A whole archive entry, whatever the archive's format: held in memory, or (an entry stored
// as it is, with nothing to decode or check) read from the archive's file as it is read.
// Read-only, with seeking bounded by the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/shared_bytes.h"
#include "boundary/file_system.h"
#include "platform/platform.h"

namespace zelfs {

class ZipFile final : public IFile {
public:
  // Empties the file: no bytes, position 0.
  void Clear();
  // Replaces the content with a copy of count bytes; the caller keeps its own bytes.
  void SetData(const std::uint8_t* bytes, std::uint32_t count);
  // Replaces the content with bytes shared with the cache (they never change).
  void Share(SharedBytes bytes);
  // Replaces the content with count bytes of file at offset, read when they are read (a
  // read that finds the file shorter than it was gives what is there, and kDamaged).
  void ShareInPlace(std::shared_ptr<platform::PositionalReader> file, std::uint64_t offset,
                    std::uint32_t count);
  // The same for an entry stored in several pieces of the file, one after another: each
  // piece's offset in the file, and where it begins in the entry (the first at 0, each at
  // or after the one before it, all before count).
  struct Piece {
    std::uint64_t offset;
    std::uint32_t start;
  };
  void ShareInPlace(std::shared_ptr<platform::PositionalReader> file, std::vector<Piece> pieces,
                    std::uint32_t count);

  const SharedBytes& bytes() const { return bytes_; }
  std::uint32_t length() const { return file_ ? in_place_length_ : bytes_ ? bytes_->length : 0; }

  std::int32_t Read(void* destination, std::uint32_t count) override;
  // An archive is read-only: writing moves nothing, whatever the open mode was.
  std::int32_t Write(const void* source, std::uint32_t count) override;
  std::int32_t GetPosition() override;
  std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
  std::int32_t IsEof() override;
  // Nothing to write out: always true.
  bool Close() override;
  Failure LastFailure() const override { return failure_; }

  // Destroys a heap-allocated ZipFile exactly as closing it does.
  virtual void Release();

private:
  // Reads count bytes (within the entry) from the archive's file, piece by piece; short
  // when the file is, with kDamaged.
  std::uint32_t ReadInPlace(std::uint8_t* destination, std::uint32_t count);
  // Seek's move: 0, or -1 for a target outside the entry.
  std::int32_t Move(std::int32_t offset, std::int32_t origin);

  SharedBytes bytes_;
  std::shared_ptr<platform::PositionalReader> file_; // set when read in place
  std::vector<Piece> pieces_;                        // where, then
  std::uint32_t in_place_length_ = 0;
  Failure failure_;            // why the last call failed
  std::uint32_t position_ = 0; // always within 0..length()
};

} // namespace zelfs
