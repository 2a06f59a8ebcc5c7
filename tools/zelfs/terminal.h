// The little the tool needs to know about its terminal, and a progress bar for long copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace zelfs_tool {

// True when stream is a terminal (not a file or a pipe).
bool IsTerminal(std::FILE* stream);
// Puts stdout in binary mode where the C runtime would translate line endings.
void MakeBinary(std::FILE* stream);

// A one-line progress bar on stderr: bytes, percent and rate, redrawn at most ten times a
// second. It shows only on a terminal and only for copies above a few MiB.
class Progress {
public:
  // total is the expected byte count, or -1 when it is not known.
  explicit Progress(std::int64_t total);
  ~Progress();
  void Advance(std::uint64_t bytes);

private:
  void Draw(bool last);

  bool shown_;
  std::int64_t total_;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};

} // namespace zelfs_tool
