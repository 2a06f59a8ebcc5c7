// A file whose first bytes are read once, for the formats that each look at their header
// there in turn when a file is asked what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace zelfs {

class HeadReader final : public platform::PositionalReader {
public:
  explicit HeadReader(std::unique_ptr<platform::PositionalReader> file)
      : file_(std::move(file)), length_(file_->ReadAt(head_, sizeof head_, 0)) {}
  std::uint64_t Size() const override { return file_->Size(); }
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override {
    if (offset <= length_ && count <= length_ - offset) {
      std::memcpy(into, head_ + offset, count);
      return count;
    }
    return file_->ReadAt(into, count, offset);
  }

private:
  std::unique_ptr<platform::PositionalReader> file_;
  unsigned char head_[512];
  std::size_t length_;
};

} // namespace zelfs
