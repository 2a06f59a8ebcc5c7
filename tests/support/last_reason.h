// The reason a public function left for its failure, where the platform keeps it: errno on
// POSIX, the thread's last error on Windows. REASON(posix, windows) is the one this system
// gives.
#pragma once

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelfs::testing {

#ifdef _WIN32
inline long LastReason() {
  return static_cast<long>(GetLastError());
}
#define REASON(posix, windows) static_cast<long>(windows)
#else
inline long LastReason() {
  return errno;
}
#define REASON(posix, windows) static_cast<long>(posix)
#endif

} // namespace zelfs::testing
