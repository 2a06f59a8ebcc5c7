// The little the tool needs to know about its terminal, and a progress bar for long copies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace zelfs_tool {

// True when stream is a terminal (not a file or a pipe).
bool IsTerminal(std::FILE* stream);
// Puts stdout in binary mode where the C runtime would translate line endings.
void MakeBinary(std::FILE* stream);

// The one line of stderr that progress is drawn on: each redraw covers the whole previous
// text, so that no characters of a longer one are left behind.
class StatusLine {
public:
  void Show(const std::string& text);
  // Blanks the line and returns to its start.
  void Clear();

private:
  std::size_t width_ = 0;
};

// While it lives, and after half a second, a line on stderr (when it is a terminal) saying
// what is being waited for and for how long: a large entry decodes whole before its first
// byte. The line is blanked when it ends.
class Waiting {
public:
  explicit Waiting(std::string what);
  ~Waiting();
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

private:
  void Run();

  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread drawer_;
};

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
  StatusLine line_;
  std::int64_t total_;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};

} // namespace zelfs_tool
