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
  // Opens path with the stdio mode kOpenModes[mode & 7]; true when the stream opened, else
  // false with the reason in why. A stream opened earlier is closed first.
  bool Open(const platform::NativePath& path, std::int32_t mode, Failure& why);

  std::int32_t Read(void* destination, std::uint32_t count) override;
  std::int32_t Write(const void* source, std::uint32_t count) override;
  std::int32_t GetPosition() override;
  // An origin other than SEEK_SET, SEEK_CUR and SEEK_END fails here (some C runtimes end
  // the process on one); the rest goes to the stream.
  std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
  // Like stdio: set only after a read tried to go past the end, cleared by a seek.
  std::int32_t IsEof() override;
  // Closes the stream: false when its buffered bytes could not be written out, or an
  // earlier write-out (between a write and a read) failed.
  bool Close() override;
  Failure LastFailure() const override { return failure_; }

private:
  enum class Direction { kNone, kRead, kWrite };

  // Prepares the stream for a transfer in direction next.
  void Turn(Direction next);
  // Ahead of a call: forgets the last one's failure.
  void Begin();

  struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  std::unique_ptr<std::FILE, StreamCloser> stream_;
  Direction last_ = Direction::kNone;
  bool readable_ = false; // the open mode allows reading
  bool writable_ = false; // and writing
  bool lost_ = false;     // a write-out failed: some written bytes may not be on disk
  Failure lost_why_;      // and why
  Failure failure_;       // why the last call failed
};

} // namespace zelfs
