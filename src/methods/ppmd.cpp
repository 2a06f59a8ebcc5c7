// PPMd (method 98): PPMd variant I, revision 1, as zip holds it. A two-byte header (the
// model's order, its memory in MiB, how it restarts when that memory is full), then the
// range-coded stream, which 7-Zip ends with an end marker. The LZMA SDK's Ppmd8 decoder, a
// byte at a time from the input pieces; the model's memory is what the header asks (at
// most 256 MiB), held for one stream only.
#include <Ppmd8.h>

#include <cstdint>

#include "methods/decoders.h"
#include "methods/lzma_sdk.h"

namespace zelfs {
namespace {

// The input as the SDK's byte reader: its interface first (base), so that the SDK's pointer to it
// is a pointer to the whole.
struct ByteReader {
  IByteIn base{&ByteReader::Read};
  CompressedInput* in = nullptr;
  const std::uint8_t* next = nullptr;
  std::size_t left = 0;
  bool past_end = false; // a byte was asked for past the last one, or could not be read

  static Byte Read(IByteInPtr self) {
    auto* reader = reinterpret_cast<ByteReader*>(const_cast<IByteIn*>(self));
    if (reader->left == 0 && !reader->Refill()) {
      reader->past_end = true;
      return 0;
    }
    --reader->left;
    return *reader->next++;
  }
  // Whether more bytes are there, fetching the next piece when this one is used up.
  bool Refill() {
    while (left == 0) {
      if (!in->Next(next, left)) {
        return false;
      }
    }
    return true;
  }
};

class PpmdDecoder final : public Decoder {
public:
  Decoded Decode(CompressedInput& in, std::uint64_t declared, std::uint8_t* out,
                 std::size_t capacity, std::size_t& produced) override {
    ByteReader reader;
    reader.in = &in;
    const unsigned low = ByteReader::Read(&reader.base);
    const unsigned header = low | ByteReader::Read(&reader.base) << 8;
    const unsigned order = (header & 0xf) + 1;
    const std::uint32_t memory = ((header >> 4 & 0xff) + 1) << 20;
    const unsigned restart = header >> 12;
    // Restoration method 2 (freezing the model) is one that PPMd variant I defines and
    // this build's decoder leaves out, as 7-Zip's does: not supported, where 3 and above
    // are no method at all.
    constexpr unsigned kFreeze = 2;
    if (!reader.past_end && order >= PPMD8_MIN_ORDER && restart == kFreeze) {
      return Decoded::kUnsupported;
    }
    if (reader.past_end || order < PPMD8_MIN_ORDER || restart > PPMD8_RESTORE_METHOD_CUT_OFF) {
      return Decoded::kBad;
    }
    CPpmd8 model;
    Ppmd8_Construct(&model);
    if (!Ppmd8_Alloc(&model, memory, &kLzmaSdkAllocator)) {
      return Decoded::kNoMemory;
    }
    const Decoded result = Run(model, reader, order, restart, declared, out, capacity, produced);
    Ppmd8_Free(&model, &kLzmaSdkAllocator);
    return in.failed() ? Decoded::kBad : result;
  }

private:
  static Decoded Run(CPpmd8& model, ByteReader& reader, unsigned order, unsigned restart,
                     std::uint64_t declared, std::uint8_t* out, std::size_t capacity,
                     std::size_t& produced) {
    model.Stream.In = &reader.base;
    if (!Ppmd8_Init_RangeDec(&model) || reader.past_end) {
      return Decoded::kBad;
    }
    Ppmd8_Init(&model, order, restart);
    for (std::size_t count = 0; count < capacity; ++count) {
      const int symbol = Ppmd8_DecodeSymbol(&model);
      if (reader.past_end || symbol == PPMD8_SYM_ERROR) {
        return Decoded::kBad;
      }
      if (symbol == PPMD8_SYM_END) {
        produced = count;
        return Decoded::kEnded;
      }
      out[count] = static_cast<std::uint8_t>(symbol);
    }
    if (capacity < declared) {
      return Decoded::kFull; // only tried: the stream may well go on
    }
    // Every declared byte is there: the stream must end here, with its end marker or, from
    // a writer that leaves it out, with its last byte.
    if (!reader.Refill() && Ppmd8_RangeDec_IsFinishedOK(&model)) {
      produced = capacity;
      return Decoded::kEnded;
    }
    const int symbol = Ppmd8_DecodeSymbol(&model);
    if (symbol == PPMD8_SYM_END && !reader.past_end) {
      produced = capacity;
      return Decoded::kEnded;
    }
    return symbol >= 0 && !reader.past_end ? Decoded::kFull : Decoded::kBad;
  }
};

} // namespace

std::unique_ptr<Decoder> MakePpmdDecoder() {
  return std::make_unique<PpmdDecoder>();
}

} // namespace zelfs
