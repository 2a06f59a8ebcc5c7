// SipHash (Aumasson and Bernstein), a hash keyed with 128 secret bits: without the key, no
// one can choose names that collide, so a table of names an archive's author chose costs
// what a table of ordinary names costs. The directory uses SipHash-1-3, as Python's and
// Rust's hash tables do; SipHash-2-4 is the published original (its test vectors check the
// rounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelfs {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// A fresh key for one table: drawn from a secret the process takes once from the system's
// random source (should it fail, from the clocks and an address), so that opening an
// archive costs no system call for it, and no archive's author can tell any table's key.
SipKey NewSipKey();

// The hash of bytes under key, with kCompression rounds per word and kFinalization at the
// end. Each eight-byte word passes through fold first (bytes little-endian, the last word
// zero-padded), so that a table may compare keys through some folding of theirs (ASCII case
// on Windows).
template <int kCompression, int kFinalization, typename Fold>
std::uint64_t SipHash(const SipKey& key, std::string_view bytes, Fold fold) {
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575;
  std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6d;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573;
  const auto rotate = [](std::uint64_t x, int bits) { return x << bits | x >> (64 - bits); };
  const auto round = [&] {
    v0 += v1;
    v1 = rotate(v1, 13);
    v1 ^= v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate(v1, 17);
    v1 ^= v2;
    v2 = rotate(v2, 32);
  };
  const auto absorb = [&](std::uint64_t word) {
    v3 ^= word;
    for (int i = 0; i < kCompression; ++i) {
      round();
    }
    v0 ^= word;
  };
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    absorb(fold(word));
  }
  std::uint64_t last = 0;
  if (left != 0) {
    std::memcpy(&last, at, left);
  }
  absorb(fold(last) | static_cast<std::uint64_t>(bytes.size()) << 56);
  v2 ^= 0xff;
  for (int i = 0; i < kFinalization; ++i) {
    round();
  }
  return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace zelfs
