/*
 * Draws transient status text on stderr, only when stderr is a terminal. StatusLine rewrites one
 * line in place with a carriage return, padding with spaces over any longer earlier text. Waiting
 * starts a drawer thread that, once the work has lasted half a second, shows the elapsed time
 * every 100 ms until its destructor sets finished_ under the mutex and joins the thread. Progress
 * shows a bar for copies over 4 MiB or of unknown size, redraws it as Advance is called, and draws
 * a final line ended by a newline when destroyed.
 */
#include "terminal.h"

#include <algorithm>
#include <string>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zelfs_tool {
namespace {

constexpr std::int64_t kShowAbove = 4 << 20; // smaller copies finish before a bar helps
constexpr int kBarWidth = 30;

double MiB(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

} // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void MakeBinary([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

void StatusLine::Show(const std::string& text) {
  std::string line = "\r" + text;
  // Example: after a 12-character line, an 8-character one gets 4 spaces, so no old characters
  // remain.
  if (text.size() < width_) {
    line += std::string(width_ - text.size(), ' ');
  }
  width_ = text.size();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void StatusLine::Clear() {
  // When nothing has been shown, there is nothing to erase.
  if (width_ != 0) {
    std::fputs(("\r" + std::string(width_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    width_ = 0;
  }
}

Waiting::Waiting(std::string what) : what_(std::move(what)) {
  if (IsTerminal(stderr)) {
    drawer_ = std::thread([this] { Run(); });
  }
}

Waiting::~Waiting() {
  if (drawer_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    drawer_.join();
  }
}

void Waiting::Run() {
  using std::chrono::milliseconds;
  const auto start = std::chrono::steady_clock::now();
  StatusLine line;
  std::unique_lock<std::mutex> lock(mutex_);
  // Work that finishes within 500 ms draws nothing, and Clear then has nothing to erase.
  if (!done_.wait_for(lock, milliseconds(500), [this] { return finished_; })) {
    do {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char elapsed[32];
      std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
      line.Show(what_ + "... " + elapsed);
    } while (!done_.wait_for(lock, milliseconds(100), [this] { return finished_; }));
  }
  line.Clear();
}

Progress::Progress(std::int64_t total)
    : shown_(IsTerminal(stderr) && (total < 0 || total > kShowAbove)), total_(total),
      start_(std::chrono::steady_clock::now()), drawn_(start_) {}

Progress::~Progress() {
  // A copy that read nothing leaves no final line.
  if (shown_ && done_ > 0) {
    try {
      Draw(true);
    } catch (...) { // a last redraw is not worth ending the program for
    }
  }
}

void Progress::Advance(std::uint64_t bytes) {
  done_ += bytes;
  const auto now = std::chrono::steady_clock::now();
  // Every byte is counted, but the line is redrawn at most every 100 ms.
  if (shown_ && now - drawn_ >= std::chrono::milliseconds(100)) {
    drawn_ = now;
    Draw(false);
  }
}

void Progress::Draw(bool last) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? MiB(static_cast<double>(done_)) / seconds : 0.0;
  std::string bar;
  char line[160];
  if (total_ > 0) {
    // A file that grows while it is copied goes past its size: the bar stops at 100 %.
    const double fraction = std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
    // Example: 5 MiB done of 10 gives a fraction of 0.5, 15 of 30 marks and 50 %.
    const int filled = static_cast<int>(fraction * kBarWidth);
    bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
    std::snprintf(line, sizeof line, "%s %3d%%  %.1f / %.1f MiB  %.1f MiB/s", bar.c_str(),
                  static_cast<int>(fraction * 100), MiB(static_cast<double>(done_)),
                  MiB(static_cast<double>(total_)), rate);
  } else {
    // With an unknown or zero total, only the amount and the rate are shown.
    std::snprintf(line, sizeof line, "%.1f MiB  %.1f MiB/s", MiB(static_cast<double>(done_)), rate);
  }
  line_.Show(line);
  if (last) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

} // namespace zelfs_tool
