// An archive held in memory, read as the platform reads a file: for fuzzing and tests that
// need no file on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace zelfs::testing {

class MemoryReader final : public platform::PositionalReader {
public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t Size() const override { return bytes_.size(); }

  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override {
    if (offset >= bytes_.size()) {
      return 0;
    }
    const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(into, bytes_.data() + offset, n);
    return n;
  }

private:
  std::string bytes_;
};

// The same, counting the bytes read of it.
class CountingReader final : public platform::PositionalReader {
public:
  explicit CountingReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t read() const { return read_; }
  std::uint64_t Size() const override { return bytes_.Size(); }
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override {
    const std::size_t got = bytes_.ReadAt(into, count, offset);
    read_ += got;
    return got;
  }

private:
  MemoryReader bytes_;
  std::uint64_t read_ = 0;
};

} // namespace zelfs::testing
