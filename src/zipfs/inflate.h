// Deflate decoding of a whole entry at once, into a buffer the caller sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelfs {

// What decoding a whole stream into a buffer of a given capacity gave.
enum class Decoded {
  kEnded, // the stream ended within the capacity, after the count produced
  kFull,  // the stream goes on past the capacity
  kBad,   // the stream is damaged, or cut short
};

// Inflates raw deflate streams (as zip stores them), one whole stream per call: with
// libdeflate where the build has it, otherwise with zlib. Every platform should decode with
// the same one, since the two differ on a few damaged streams.
class Inflater {
public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates in[0, in_size) into out[0, capacity); produced is set for kEnded.
  Decoded Inflate(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                  std::size_t capacity, std::size_t& produced);

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace zelfs
