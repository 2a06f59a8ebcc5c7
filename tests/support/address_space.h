// Runs a check in a child process whose address space is limited to what the test has
// mapped already plus a budget: a call that asks the system for more (a claim believed, a
// file held whole) fails there, where a machine with memory to spare would hide it. Linux
// only, 64-bit only (a 32-bit process has little address space anyway, and one emulated by
// qemu-user shares its host's), and not under a sanitizer, whose shadow memory needs address
// space of its own: elsewhere the check runs in the test itself, unlimited. (Valgrind runs
// no test named *Large*: name such tests so.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zelfs::testing {

inline bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
  return true;
#endif
#endif
  return false;
}

// check's answer, run with at most budget bytes of address space beyond what is mapped now.
inline bool WithinAddressSpace(std::uint64_t budget, const std::function<bool()>& check) {
#if defined(__linux__)
  if (sizeof(void*) == 8 && !UnderSanitizer()) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      unsigned long pages = 0;
      if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) {
          pages = 0;
        }
        std::fclose(statm);
      }
      const rlimit limit{pages * ::sysconf(_SC_PAGESIZE) + budget,
                         pages * ::sysconf(_SC_PAGESIZE) + budget};
      ::setrlimit(RLIMIT_AS, &limit);
      ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
#endif
  static_cast<void>(budget); // no limit to set here
  return check();
}

} // namespace zelfs::testing
