// A whole archive entry held in memory: read-only, with seeking bounded by the entry.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <unzip.h>

#include "boundary/file_system.h"

namespace zelfs {

struct FreeBytes {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
// A malloc'd byte buffer, so that it can grow with realloc while an entry is decompressed.
using ByteBuffer = std::unique_ptr<std::uint8_t, FreeBytes>;

class ZipFile final : public IFile {
public:
  // Empties the file: no bytes, position 0.
  void Clear();
  // Replaces the content with a copy of count bytes; the caller keeps its own bytes.
  void SetData(const std::uint8_t* bytes, std::uint32_t count);
  // Decompresses the archive's current entry (an unzFile whose entry is located) whole.
  // True only when every byte arrived and its CRC-32 matched; otherwise the file is left
  // empty. An encrypted entry, or one of 4 GiB or more, is refused without reading it.
  bool LoadCurrentEntry(unzFile archive);

  const std::uint8_t* data() const { return data_.get(); }
  std::uint32_t length() const { return length_; }

  std::int32_t Read(void* destination, std::uint32_t count) override;
  // An archive is read-only: writing moves nothing, whatever the open mode was.
  std::int32_t Write(const void* source, std::uint32_t count) override;
  std::int32_t GetPosition() override;
  std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
  std::int32_t IsEof() override;

  // Destroys a heap-allocated ZipFile exactly as closing it does.
  virtual void Release();

private:
  ByteBuffer data_;
  std::uint32_t length_ = 0;
  std::uint32_t position_ = 0; // always within 0..length_
};

} // namespace zelfs
