// A file on disk, read and written through a standard I/O stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "boundary/file_system.h"
#include "platform/platform.h"

namespace zelfs {

// The stdio mode of each open mode, indexed by its low three bits; higher bits are ignored.
// Every mode carries b: no line-ending translation. Indexes 6 and 7 repeat read-only so
// that any three-bit value is valid.
constexpr const platform::NativeChar* kOpenModes[8] = {
    ZELFS_NATIVE("rb"),  ZELFS_NATIVE("wb"),  ZELFS_NATIVE("ab"), ZELFS_NATIVE("rb+"),
    ZELFS_NATIVE("wb+"), ZELFS_NATIVE("ab+"), ZELFS_NATIVE("rb"), ZELFS_NATIVE("rb"),
};

class WindowsFile final : public IFile {
public:
  // Opens path with the stdio mode kOpenModes[mode & 7]; true when the stream opened.
  // A stream opened earlier is closed first.
  bool Open(const platform::NativePath& path, std::int32_t mode);

  std::int32_t Read(void* destination, std::uint32_t count) override;
  std::int32_t Write(const void* source, std::uint32_t count) override;
  std::int32_t GetPosition() override;
  // offset and origin go to the stream unchecked.
  std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
  // Like stdio: set only after a read tried to go past the end, cleared by a seek.
  std::int32_t IsEof() override;
  // Closes the stream: false when its buffered bytes could not be written out, or an
  // earlier write-out (between a write and a read) failed.
  bool Close() override;

private:
  enum class Direction { kNone, kRead, kWrite };

  // Prepares the stream for a transfer in direction next.
  void Turn(Direction next);

  struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  std::unique_ptr<std::FILE, StreamCloser> stream_;
  Direction last_ = Direction::kNone;
  bool lost_ = false; // a write-out failed: some written bytes may not be on disk
};

} // namespace zelfs
