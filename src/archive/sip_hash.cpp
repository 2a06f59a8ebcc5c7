/*
 * Hands out table keys derived from one secret, which is taken on the first call from
 * platform::RandomBytes or, if that fails, from two clocks and a stack address. Each call then
 * hashes its own counter value under that secret.
 */
#include "archive/sip_hash.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace zelfs {

SipKey NewSipKey() {
  static const SipKey secret = [] {
    SipKey key;
    if (!platform::RandomBytes(&key, sizeof key)) {
      key.k0 =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      key.k1 =
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&key)) ^
          static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return key;
  }();
  static std::atomic<std::uint64_t> drawn{0};
  // The n-th key: SipHash-2-4 (a pseudorandom function under the secret) of n, once with
  // each of two tags.
  char input[9];
  // Atomic, so concurrent callers each get a distinct n, and so distinct keys.
  const std::uint64_t n = drawn.fetch_add(1, std::memory_order_relaxed);
  std::memcpy(input, &n, sizeof n);
  const auto plain = [](std::uint64_t word) { return word; };
  SipKey key;
  // The ninth byte tells the two halves apart, so k0 and k1 come from different inputs.
  input[8] = 0;
  key.k0 = SipHash<2, 4>(secret, std::string_view(input, sizeof input), plain);
  input[8] = 1;
  key.k1 = SipHash<2, 4>(secret, std::string_view(input, sizeof input), plain);
  return key;
}

} // namespace zelfs
