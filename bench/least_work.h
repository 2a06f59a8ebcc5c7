// The least work that gives the library's result, as a yardstick for the benchmarks: a zip
// reader cut down to what the job needs and no more. It finds the end record in one read
// of the file's tail, reads the central directory in one read and indexes it in place with
// one open-addressing table; each entry is then one read of its local header and data, the
// local header's checks, libdeflate's inflate and crc32 into a buffer of the entry's exact
// size (aligned to 2 MiB and advised to use huge pages when large, as the library's are),
// kept until the archive is closed, as the library's cache keeps it.
//
// It trusts more than the library may (no prefix before the archive, no lookup rules of
// another reader to follow), so it is a floor to measure against, not a reader to use.
// POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_decompressor;

namespace zelfs_bench {

class LeastWork {
public:
  // keep: each entry read stays in a buffer of its own until Close, as the library's cache
  // keeps it; else each is decoded into one reused buffer, valid until the next Read (the
  // least work of all, for a host that keeps nothing).
  explicit LeastWork(bool keep = true);
  ~LeastWork();
  LeastWork(const LeastWork&) = delete;
  LeastWork& operator=(const LeastWork&) = delete;

  // Opens the archive at path and indexes its directory; false when it is not one this
  // reader understands.
  bool Open(const std::string& path);
  // The bytes of the entry called name, or null (size is set when not null). They stay
  // valid until Close.
  const std::uint8_t* Read(std::string_view name, std::size_t& size);
  // Frees the directory and every entry read.
  void Close();

  // Bytes the index holds (the directory and the table).
  std::size_t index_bytes() const;

private:
  struct Buffer {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
  };
  static Buffer Allocate(std::size_t size);
  const std::uint8_t* Record(std::string_view name) const;

  int file_ = -1;
  std::uint64_t file_size_ = 0;
  Buffer directory_;
  std::uint64_t entries_ = 0;
  std::vector<std::uint32_t> slots_; // offset of a record in the directory + 1; 0 is empty
  std::size_t mask_ = 0;
  Buffer scratch_; // reused for each read
  std::vector<Buffer> read_;
  bool keep_;
  Buffer reused_; // the one buffer entries are decoded into when none is kept
  libdeflate_decompressor* inflater_;
};

} // namespace zelfs_bench
