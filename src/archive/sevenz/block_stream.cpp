#include "archive/sevenz/block_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

extern "C" {
#include "Bcj2.h"
#include "Bra.h"
#include "Delta.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
#include "Ppmd7.h"
}

#include "archive/shared_bytes.h"
#include "archive/zip/entry_rule.h"
#include "methods/decoder.h"

namespace zelfs {
namespace {

// The coders' method IDs, as 7z headers name them.
namespace id {
constexpr std::uint32_t kCopy = 0;
constexpr std::uint32_t kDelta = 0x03;
constexpr std::uint32_t kArm64 = 0x0A;
constexpr std::uint32_t kRiscV = 0x0B;
constexpr std::uint32_t kLzma2 = 0x21;
constexpr std::uint32_t kDeflate = 0x040108;
constexpr std::uint32_t kDeflate64 = 0x040109;
constexpr std::uint32_t kBzip2 = 0x040202;
constexpr std::uint32_t kLzma = 0x030101;
constexpr std::uint32_t kPpmd = 0x030401;
constexpr std::uint32_t kBcj = 0x03030103;
constexpr std::uint32_t kBcj2 = 0x0303011B;
constexpr std::uint32_t kPpc = 0x03030205;
constexpr std::uint32_t kIa64 = 0x03030401;
constexpr std::uint32_t kArm = 0x03030501;
constexpr std::uint32_t kArmThumb = 0x03030701;
constexpr std::uint32_t kSparc = 0x03030805;
constexpr std::uint32_t kAes = 0x06F10701;
} // namespace id

// The coders' own state (LZMA's probabilities, PPMd's model) comes from the C heap.
void* HeapAlloc(ISzAllocPtr, size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}
void HeapFree(ISzAllocPtr, void* address) {
  std::free(address);
}
const ISzAlloc kHeap = {&HeapAlloc, &HeapFree};

// How much a stage buffers of its input at a time.
constexpr std::size_t kPiece = std::size_t{1} << 16;

std::unique_ptr<Byte[]> NewBuffer(std::size_t size) {
  return std::unique_ptr<Byte[]>(new (std::nothrow) Byte[size == 0 ? 1 : size]);
}

} // namespace

// One stream of the block: a packed stream of the file, or a coder's output. Each knows
// its exact size, never gives a byte past it, and checks, as it gives its last byte, that
// its coder ended there with all its input read.
class BlockStream::Stage {
public:
  explicit Stage(std::uint64_t size) : size_(size) {}
  virtual ~Stage() = default;
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Up to want of the bytes left; got is 0 only when none are left.
  SRes Pull(Byte* out, std::size_t want, std::size_t& got) {
    got = 0;
    if (static_cast<std::uint64_t>(want) > size_ - pulled_) {
      want = static_cast<std::size_t>(size_ - pulled_);
    }
    if (want == 0) {
      return SZ_OK;
    }
    SRes result = Produce(out, want, got);
    if (result == SZ_OK && got == 0) {
      result = SZ_ERROR_DATA; // a coder that stops short of its size
    }
    pulled_ += got;
    return result;
  }
  bool done() const { return pulled_ == size_; }
  std::uint64_t size() const { return size_; }
  // The memory the stage and the stages under it hold.
  virtual std::size_t memory() const = 0;

protected:
  // Some (at least one) of the next want bytes, which are there to give.
  virtual SRes Produce(Byte* out, std::size_t want, std::size_t& got) = 0;

private:
  std::uint64_t size_;
  std::uint64_t pulled_ = 0;
};

namespace {

using Stage = BlockStream::Stage;

// A coder's input, buffered a piece at a time.
class Input {
public:
  explicit Input(std::unique_ptr<Stage> stage, std::size_t capacity = kPiece)
      : stage_(std::move(stage)),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stage_->size()))),
        buffer_(NewBuffer(capacity_)) {}
  bool allocated() const { return buffer_ != nullptr; }

  // Makes bytes available when none are, at most most of them (a coder that reads ahead
  // of what it was asked for reads no further than it must: damage past an entry's bytes
  // is not that entry's); none after it means the input has ended.
  SRes Fill(std::size_t most = kPiece) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      return stage_->Pull(buffer_.get(), std::min(capacity_, most), end_);
    }
    return SZ_OK;
  }
  // Reads up to most more after the bytes available.
  SRes FillMore(std::size_t most) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    std::size_t got = 0;
    RINOK(stage_->Pull(buffer_.get() + end_, std::min(capacity_ - end_, most), got))
    end_ += got;
    return SZ_OK;
  }
  const Byte* data() const { return buffer_.get() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  void Consume(std::size_t count) { begin_ += count; }
  // Whether every byte of the input was taken.
  bool ended() const { return begin_ == end_ && stage_->done(); }
  std::size_t memory() const { return capacity_ + stage_->memory(); }
  Stage& stage() { return *stage_; }

private:
  std::unique_ptr<Stage> stage_;
  std::size_t capacity_;
  std::unique_ptr<Byte[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A packed stream: bytes of the file, which must all be there.
class PackStage final : public Stage {
public:
  PackStage(platform::PositionalReader& file, std::uint64_t offset, std::uint64_t size)
      : Stage(size), file_(file), offset_(offset) {}
  std::size_t memory() const override { return 0; }

private:
  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    got = file_.ReadAt(out, want, offset_);
    offset_ += got;
    return got == 0 ? SZ_ERROR_INPUT_EOF : SZ_OK;
  }

  platform::PositionalReader& file_;
  std::uint64_t offset_;
};

// Copy: the input as it is.
class CopyStage final : public Stage {
public:
  explicit CopyStage(std::unique_ptr<Stage> input)
      : Stage(input->size()), input_(std::move(input)) {}
  std::size_t memory() const override { return input_->memory(); }

private:
  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    return input_->Pull(out, want, got);
  }

  std::unique_ptr<Stage> input_;
};

// LZMA and LZMA2, decoding into a window of their own that wraps around: as large as the
// stream's dictionary, or as its output when that is smaller.
class LzmaStage final : public Stage {
public:
  LzmaStage(std::unique_ptr<Stage> input, std::uint64_t size, bool lzma2)
      : Stage(size), input_(std::move(input)), lzma2_(lzma2) {
    Lzma2Dec_CONSTRUCT(&lzma2_decoder_);
    LzmaDec_CONSTRUCT(&lzma_decoder_);
  }
  ~LzmaStage() override { LzmaDec_FreeProbs(&decoder(), &kHeap); }

  SRes Init(const Byte* props, unsigned props_size) {
    std::uint64_t dictionary = 0;
    if (lzma2_) {
      if (props_size != 1 || props[0] > 40) {
        return SZ_ERROR_UNSUPPORTED;
      }
      dictionary =
          props[0] == 40 ? 0xFFFFFFFF : (std::uint64_t{2} | (props[0] & 1)) << (props[0] / 2 + 11);
      RINOK(Lzma2Dec_AllocateProbs(&lzma2_decoder_, props[0], &kHeap))
      Lzma2Dec_Init(&lzma2_decoder_);
    } else {
      CLzmaProps parsed;
      RINOK(LzmaProps_Decode(&parsed, props, props_size))
      dictionary = parsed.dicSize;
      RINOK(LzmaDec_AllocateProbs(&lzma_decoder_, props, props_size, &kHeap))
      LzmaDec_Init(&lzma_decoder_);
    }
    // A window smaller than the dictionary would let a match reach before it: only a
    // stream whose whole output fits the window may have a smaller one.
    const std::uint64_t window =
        std::min<std::uint64_t>(std::max<std::uint64_t>(dictionary, 1 << 12), size());
    if (window > std::numeric_limits<std::size_t>::max()) {
      return SZ_ERROR_MEM;
    }
    window_target_ = std::max<std::size_t>(static_cast<std::size_t>(window), 1);
    // A large window is had as the bytes decoded fill it, never on the word of a header: a
    // stream that claims gigabytes and holds a few bytes costs a few bytes.
    window_size_ = std::min(window_target_, kFirstWindow);
    // From the allocator of large buffers (huge pages where the system has them: the
    // decoder's matches reach anywhere in the window).
    window_ = AllocateBytes(window_size_);
    if (window_ == nullptr || !input_.allocated()) {
      return SZ_ERROR_MEM;
    }
    decoder().dic = window_.get();
    decoder().dicBufSize = window_size_;
    return SZ_OK;
  }
  std::size_t memory() const override {
    const CLzmaDec& d = lzma2_ ? lzma2_decoder_.decoder : lzma_decoder_;
    return window_size_ + d.numProbs * sizeof(CLzmaProb) + input_.memory();
  }

private:
  CLzmaDec& decoder() { return lzma2_ ? lzma2_decoder_.decoder : lzma_decoder_; }

  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    CLzmaDec& d = decoder();
    for (;;) {
      // Decoded bytes not given yet; the block's last byte only once the stream is known to
      // end well (a file that ends before it is no file of a wrong ending).
      const std::size_t held = decoded_ == size() && !ended_ ? 1 : 0;
      if (given_ + held < d.dicPos) {
        got = std::min(want, d.dicPos - held - given_);
        std::memcpy(out, window_.get() + given_, got);
        given_ += got;
        return SZ_OK;
      }
      if (failure_ != SZ_OK) {
        return failure_;
      }
      // A failure ahead of the bytes asked for is not theirs: those decoded before it are
      // still given, and it is answered only to a reader that asks past them.
      failure_ = DecodeMore(want);
    }
  }

  // Decodes what was asked for, or more (a piece at least: a decoder called for a few
  // bytes at a time, between entries, runs with its tables out of the cache).
  SRes DecodeMore(std::size_t want) {
    constexpr std::size_t kAhead = std::size_t{1} << 16;
    CLzmaDec& d = decoder();
    if (d.dicPos == window_size_ && window_size_ < window_target_) {
      // Before it wraps, the window is the stream's first bytes: twice as large, copied.
      const std::size_t grown =
          window_size_ > window_target_ / 2 ? window_target_ : window_size_ * 2;
      ByteBuffer larger = AllocateBytes(grown);
      if (!larger) {
        return SZ_ERROR_MEM;
      }
      std::memcpy(larger.get(), window_.get(), d.dicPos);
      window_ = std::move(larger);
      window_size_ = grown;
      d.dic = window_.get();
      d.dicBufSize = window_size_;
    }
    if (d.dicPos == window_size_ && given_ == d.dicPos) {
      d.dicPos = 0;
      given_ = 0;
    }
    const std::uint64_t left = size() - decoded_;
    const std::size_t ahead = std::min(window_size_ - d.dicPos, std::max(want, kAhead));
    const bool last = left <= ahead;
    const SizeT limit = d.dicPos + (last ? static_cast<std::size_t>(left) : ahead);
    RINOK(input_.Fill())
    SizeT taken = input_.available();
    const SizeT before = d.dicPos;
    ELzmaStatus status;
    const SRes result =
        lzma2_ ? Lzma2Dec_DecodeToDic(&lzma2_decoder_, limit, input_.data(), &taken,
                                      last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status)
               : LzmaDec_DecodeToDic(&lzma_decoder_, limit, input_.data(), &taken,
                                     last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
    input_.Consume(taken);
    decoded_ += d.dicPos - before;
    RINOK(result)
    if (decoded_ == size()) {
      // The stream must end here, with its end mark (LZMA may do without one), and its
      // input with it.
      if (status == LZMA_STATUS_FINISHED_WITH_MARK ||
          (!lzma2_ && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && input_.ended())) {
        if (!input_.ended()) {
          return SZ_ERROR_DATA;
        }
        ended_ = true;
        return SZ_OK;
      }
    } else if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      return SZ_ERROR_DATA; // ended before its size
    }
    if (taken == 0 && d.dicPos == before) {
      return input_.ended() ? SZ_ERROR_INPUT_EOF : SZ_ERROR_DATA;
    }
    return SZ_OK;
  }

  Input input_;
  bool lzma2_;
  CLzmaDec lzma_decoder_;
  CLzma2Dec lzma2_decoder_;
  static constexpr std::size_t kFirstWindow = std::size_t{64} << 20;
  ByteBuffer window_;
  std::size_t window_size_ = 0;   // allocated
  std::size_t window_target_ = 0; // once grown whole
  std::size_t given_ = 0;         // where in the window the bytes not given yet begin
  std::uint64_t decoded_ = 0;     // how many bytes were decoded in all
  bool ended_ = false;
  SRes failure_ = SZ_OK;
};

// PPMd, variant H (7z's), with 7z's range decoder.
class PpmdStage final : public Stage {
public:
  PpmdStage(std::unique_ptr<Stage> input, std::uint64_t size)
      : Stage(size), input_(std::move(input)) {
    reader_.vt.Read = &ReadByte;
    reader_.input = &input_;
    Ppmd7_Construct(&model_);
  }
  ~PpmdStage() override { Ppmd7_Free(&model_, &kHeap); }

  SRes Init(const Byte* props, unsigned props_size) {
    if (props_size != 5) {
      return SZ_ERROR_UNSUPPORTED;
    }
    const unsigned order = props[0];
    const std::uint32_t memory =
        props[1] | props[2] << 8 | props[3] << 16 | static_cast<std::uint32_t>(props[4]) << 24;
    if (order < PPMD7_MIN_ORDER || order > PPMD7_MAX_ORDER || memory < PPMD7_MIN_MEM_SIZE ||
        memory > PPMD7_MAX_MEM_SIZE) {
      return SZ_ERROR_UNSUPPORTED;
    }
    if (!input_.allocated() || !Ppmd7_Alloc(&model_, memory, &kHeap)) {
      return SZ_ERROR_MEM;
    }
    model_size_ = memory;
    Ppmd7_Init(&model_, order);
    model_.rc.dec.Stream = &reader_.vt;
    return SZ_OK;
  }
  std::size_t memory() const override { return model_size_ + input_.memory(); }

private:
  struct Reader {
    IByteIn vt;
    Input* input;
    SRes failure = SZ_OK;
    bool past_end = false;
  };
  static Byte ReadByte(IByteInPtr p) {
    auto* self = reinterpret_cast<Reader*>(const_cast<IByteIn*>(p));
    if (self->failure == SZ_OK) {
      self->failure = self->input->Fill();
    }
    if (self->failure == SZ_OK && self->input->available() != 0) {
      const Byte b = *self->input->data();
      self->input->Consume(1);
      return b;
    }
    self->past_end = true;
    return 0;
  }
  SRes Failed() const {
    return reader_.failure != SZ_OK ? reader_.failure
           : reader_.past_end       ? SZ_ERROR_INPUT_EOF
                                    : SZ_ERROR_DATA;
  }

  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    if (!started_) {
      started_ = true;
      if (!Ppmd7z_RangeDec_Init(&model_.rc.dec) || reader_.past_end) {
        return Failed();
      }
    }
    for (got = 0; got < want; ++got) {
      const int symbol = Ppmd7z_DecodeSymbol(&model_);
      if (symbol < 0 || reader_.past_end) {
        return Failed();
      }
      out[got] = static_cast<Byte>(symbol);
    }
    decoded_ += got;
    if (decoded_ == size() && (!Ppmd7z_RangeDec_IsFinishedOK(&model_.rc.dec) || !input_.ended())) {
      return SZ_ERROR_DATA;
    }
    return SZ_OK;
  }

  Input input_;
  Reader reader_;
  CPpmd7 model_;
  std::size_t model_size_ = 0;
  std::uint64_t decoded_ = 0;
  bool started_ = false;
};

// A filter that rewrites its input in place: the branch converters (whose instructions
// may straddle two pieces: the bytes they could not convert yet wait for the next piece)
// and Delta.
class FilterStage final : public Stage {
public:
  FilterStage(std::unique_ptr<Stage> input, std::uint32_t method)
      : Stage(input->size()), input_(std::move(input)), method_(method) {}

  SRes Init(const Byte* props, unsigned props_size) {
    buffer_ = NewBuffer(kPiece);
    if (buffer_ == nullptr) {
      return SZ_ERROR_MEM;
    }
    switch (method_) {
    case id::kDelta:
      if (props_size != 1) {
        return SZ_ERROR_UNSUPPORTED;
      }
      delta_ = props[0] + 1u;
      Delta_Init(delta_state_);
      return SZ_OK;
    case id::kArm64:
    case id::kRiscV:
      // An optional start address, aligned to the instructions.
      if (props_size == 4) {
        pc_ =
            props[0] | props[1] << 8 | props[2] << 16 | static_cast<std::uint32_t>(props[3]) << 24;
        if ((pc_ & (method_ == id::kArm64 ? 3 : 1)) != 0) {
          return SZ_ERROR_UNSUPPORTED;
        }
        return SZ_OK;
      }
      return props_size == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
    case id::kBcj:
      x86_state_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
      [[fallthrough]];
    default:
      return props_size == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
    }
  }
  std::size_t memory() const override { return kPiece + input_->memory(); }

private:
  // Converts data[0, size) as far as it can; how far.
  std::size_t Convert(Byte* data, std::size_t size) {
    Byte* end = data + size;
    switch (method_) {
    case id::kDelta:
      Delta_Decode(delta_state_, delta_, data, size);
      break;
    case id::kBcj:
      end = z7_BranchConvSt_X86_Dec(data, size, pc_, &x86_state_);
      break;
    case id::kArm:
      end = z7_BranchConv_ARM_Dec(data, size, pc_);
      break;
    case id::kArmThumb:
      end = z7_BranchConv_ARMT_Dec(data, size, pc_);
      break;
    case id::kArm64:
      end = z7_BranchConv_ARM64_Dec(data, size, pc_);
      break;
    case id::kPpc:
      end = z7_BranchConv_PPC_Dec(data, size, pc_);
      break;
    case id::kSparc:
      end = z7_BranchConv_SPARC_Dec(data, size, pc_);
      break;
    case id::kIa64:
      end = z7_BranchConv_IA64_Dec(data, size, pc_);
      break;
    case id::kRiscV:
      end = z7_BranchConv_RISCV_Dec(data, size, pc_);
      break;
    }
    const auto converted = static_cast<std::size_t>(end - data);
    pc_ += static_cast<std::uint32_t>(converted);
    return converted;
  }

  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    while (begin_ == converted_) {
      // The bytes not converted yet go first, then the input asked for and the few bytes
      // after it that an instruction may reach into.
      std::memmove(buffer_.get(), buffer_.get() + converted_, end_ - converted_);
      end_ -= converted_;
      begin_ = converted_ = 0;
      const std::size_t enough = std::min(kPiece, end_ + std::min(want, kPiece) + 16);
      while (end_ < enough && !input_->done()) {
        std::size_t pulled = 0;
        RINOK(input_->Pull(buffer_.get() + end_, enough - end_, pulled))
        end_ += pulled;
      }
      if (end_ == 0) {
        return SZ_ERROR_DATA;
      }
      converted_ = Convert(buffer_.get(), end_);
      if (input_->done()) {
        converted_ = end_; // the last few bytes, too short to convert, as they are
      }
    }
    got = std::min(want, converted_ - begin_);
    std::memcpy(out, buffer_.get() + begin_, got);
    begin_ += got;
    return SZ_OK;
  }

  std::unique_ptr<Stage> input_;
  std::uint32_t method_;
  std::unique_ptr<Byte[]> buffer_;
  std::size_t begin_ = 0;     // the first byte not given yet
  std::size_t converted_ = 0; // the end of the bytes converted
  std::size_t end_ = 0;       // the end of the bytes read
  std::uint32_t pc_ = 0;
  std::uint32_t x86_state_ = 0;
  unsigned delta_ = 1;
  Byte delta_state_[DELTA_STATE_SIZE] = {};
};

// BCJ2: x86 code from four streams (the code, the calls' and the jumps' targets, and the
// range coder's choices).
class Bcj2Stage final : public Stage {
public:
  Bcj2Stage(std::unique_ptr<Stage> inputs[4], std::uint64_t size)
      : Stage(size), inputs_{Input(std::move(inputs[0])), Input(std::move(inputs[1])),
                             Input(std::move(inputs[2])), Input(std::move(inputs[3]))} {
    Bcj2Dec_Init(&decoder_);
  }
  SRes Init() {
    for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) {
      if (!inputs_[i].allocated()) {
        return SZ_ERROR_MEM;
      }
      decoder_.bufs[i] = decoder_.lims[i] = inputs_[i].data();
    }
    return SZ_OK;
  }
  std::size_t memory() const override {
    std::size_t sum = 0;
    for (const Input& input : inputs_) {
      sum += input.memory();
    }
    return sum;
  }

private:
  // Refills the stream the decoder waits for, with no more than the output left to give
  // could take; refilled is false when it has no more.
  SRes Refill(unsigned stream, bool& refilled) {
    Input& input = inputs_[stream];
    input.Consume(static_cast<std::size_t>(decoder_.bufs[stream] - input.data()));
    refilled = false;
    const auto ahead = static_cast<std::size_t>(decoder_.destLim - decoder_.dest) + 1;
    if (BCJ2_IS_32BIT_STREAM(stream)) {
      // The calls' and jumps' targets are read four bytes at a time: a piece that ends
      // within one is made whole first.
      RINOK(input.Fill((std::min(ahead, kPiece) / 4 + 1) * 4))
      while (input.available() % 4 != 0 && !input.stage().done()) {
        RINOK(input.FillMore(4 - input.available() % 4))
      }
    } else {
      RINOK(input.Fill(ahead))
    }
    const std::size_t usable =
        BCJ2_IS_32BIT_STREAM(stream) ? input.available() & ~std::size_t{3} : input.available();
    decoder_.bufs[stream] = input.data();
    decoder_.lims[stream] = input.data() + usable;
    refilled = usable != 0;
    return SZ_OK;
  }

  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    decoder_.dest = out;
    decoder_.destLim = out + want;
    const bool last = decoded_ + want == size();
    for (;;) {
      RINOK(Bcj2Dec_Decode(&decoder_))
      if (decoder_.state == BCJ2_DEC_STATE_ERROR) {
        return SZ_ERROR_DATA;
      }
      const bool full = decoder_.dest == decoder_.destLim;
      if (full && !last) {
        break;
      }
      const unsigned waits_for = decoder_.state;
      if (waits_for < BCJ2_NUM_STREAMS && decoder_.bufs[waits_for] == decoder_.lims[waits_for]) {
        bool refilled = false;
        RINOK(Refill(waits_for, refilled))
        if (refilled) {
          continue;
        }
        if (!full) {
          return SZ_ERROR_DATA; // a stream ended before the code did
        }
      } else if (!full) {
        return SZ_ERROR_DATA;
      }
      // The end: every stream read to its end, and the decoder at a place it may end.
      for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) {
        Input& input = inputs_[i];
        input.Consume(static_cast<std::size_t>(decoder_.bufs[i] - input.data()));
        decoder_.bufs[i] = decoder_.lims[i] = input.data();
        RINOK(input.Fill())
        if (!input.ended()) {
          return SZ_ERROR_DATA;
        }
      }
      if (!Bcj2Dec_IsMaybeFinished(&decoder_)) {
        return SZ_ERROR_DATA;
      }
      break;
    }
    got = want;
    decoded_ += got;
    return SZ_OK;
  }

  Input inputs_[BCJ2_NUM_STREAMS];
  CBcj2Dec decoder_;
  std::uint64_t decoded_ = 0;
};

// A coder the library decodes with a whole-stream decoder of its own (Deflate, Deflate64,
// BZip2): its output, decoded whole when first asked for.
class WholeStage final : public Stage {
public:
  WholeStage(std::unique_ptr<Stage> input, std::uint64_t size, std::unique_ptr<Decoder> decoder)
      : Stage(size), input_(std::move(input)), decoder_(std::move(decoder)) {}
  std::size_t memory() const override {
    return static_cast<std::size_t>(size()) + input_->memory();
  }

private:
  SRes Produce(Byte* out, std::size_t want, std::size_t& got) override {
    if (output_ == nullptr) {
      RINOK(DecodeWhole())
    }
    got = std::min(want, static_cast<std::size_t>(size() - given_));
    std::memcpy(out, output_.get() + given_, got);
    given_ += got;
    return SZ_OK;
  }
  SRes DecodeWhole() {
    if (size() > std::numeric_limits<std::size_t>::max() / 2 ||
        input_->size() > std::numeric_limits<std::size_t>::max() / 2) {
      return SZ_ERROR_MEM;
    }
    const auto in_size = static_cast<std::size_t>(input_->size());
    ByteBuffer packed = AllocateBytes(in_size);
    output_ = NewBuffer(static_cast<std::size_t>(size()));
    if (!packed || output_ == nullptr) {
      return SZ_ERROR_MEM;
    }
    for (std::size_t filled = 0; filled < in_size;) {
      std::size_t pulled = 0;
      RINOK(input_->Pull(packed.get() + filled, in_size - filled, pulled))
      filled += pulled;
    }
    CompressedInput in(packed.get(), in_size);
    const auto out_size = static_cast<std::size_t>(size());
    std::size_t produced = 0;
    switch (decoder_->Decode(in, out_size, output_.get(), out_size, produced)) {
    case Decoded::kEnded:
      return produced == out_size ? SZ_OK : SZ_ERROR_DATA;
    case Decoded::kNoMemory:
      return SZ_ERROR_MEM;
    case Decoded::kUnsupported:
      return SZ_ERROR_UNSUPPORTED;
    default:
      return SZ_ERROR_DATA;
    }
  }

  std::unique_ptr<Stage> input_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<Byte[]> output_;
  std::size_t given_ = 0;
};

// The stages of one block, built from its coders and bonds, from the coder whose output
// is the block's.
class Builder {
public:
  Builder(const CSzArEx& db, std::uint32_t folder, const CSzFolder& parsed,
          platform::PositionalReader& file)
      : db_(db), folder_(folder), parsed_(parsed), file_(file) {}

  SRes Build(std::unique_ptr<Stage>& top) { return BuildCoder(parsed_.UnpackStream, top); }

private:
  std::uint64_t CoderSize(std::uint32_t coder) const {
    return db_.db.CoderUnpackSizes[db_.db.FoToCoderUnpackSizes[folder_] + coder];
  }

  // The stage of the block's in-stream number index: a packed stream, or the output of the
  // coder bound to it.
  SRes BuildInStream(std::uint32_t index, std::unique_ptr<Stage>& stage) {
    for (std::uint32_t b = 0; b < parsed_.NumBonds; ++b) {
      if (parsed_.Bonds[b].InIndex == index) {
        return BuildCoder(parsed_.Bonds[b].OutIndex, stage);
      }
    }
    for (std::uint32_t p = 0; p < parsed_.NumPackStreams; ++p) {
      if (parsed_.PackStreams[p] == index) {
        const std::uint32_t pack = db_.db.FoStartPackStreamIndex[folder_] + p;
        const std::uint64_t offset = db_.dataPos + db_.db.PackPositions[pack];
        const std::uint64_t size = db_.db.PackPositions[pack + 1] - db_.db.PackPositions[pack];
        if (offset > file_.Size() || size > file_.Size() - offset) {
          return SZ_ERROR_ARCHIVE; // bytes the file does not hold
        }
        stage = std::make_unique<PackStage>(file_, offset, size);
        return SZ_OK;
      }
    }
    return SZ_ERROR_ARCHIVE;
  }

  SRes BuildCoder(std::uint32_t coder, std::unique_ptr<Stage>& stage) {
    if (coder >= parsed_.NumCoders || (built_ & 1u << coder) != 0) {
      return SZ_ERROR_ARCHIVE; // a coder fed, through its bonds, by its own output
    }
    built_ |= 1u << coder;
    const CSzCoderInfo& info = parsed_.Coders[coder];
    const Byte* props = db_.db.CodersData + db_.db.FoCodersOffsets[folder_] + info.PropsOffset;
    const std::uint64_t size = CoderSize(coder);
    std::uint32_t first_in = 0;
    for (std::uint32_t c = 0; c < coder; ++c) {
      first_in += parsed_.Coders[c].NumStreams;
    }
    if (info.MethodID == id::kBcj2) {
      if (info.NumStreams != 4) {
        return SZ_ERROR_UNSUPPORTED;
      }
      std::unique_ptr<Stage> inputs[4];
      for (std::uint32_t i = 0; i < 4; ++i) {
        RINOK(BuildInStream(first_in + i, inputs[i]))
      }
      // The code is what the three other streams of it were cut from.
      if (inputs[1]->size() % 4 != 0 || inputs[2]->size() % 4 != 0 || inputs[0]->size() > size ||
          inputs[1]->size() > size - inputs[0]->size() ||
          inputs[2]->size() != size - inputs[0]->size() - inputs[1]->size()) {
        return SZ_ERROR_DATA;
      }
      auto bcj2 = std::make_unique<Bcj2Stage>(inputs, size);
      RINOK(bcj2->Init())
      stage = std::move(bcj2);
      return SZ_OK;
    }
    if (info.NumStreams != 1) {
      return SZ_ERROR_UNSUPPORTED;
    }
    std::unique_ptr<Stage> input;
    RINOK(BuildInStream(first_in, input))
    switch (info.MethodID) {
    case id::kCopy:
      if (input->size() != size) {
        return SZ_ERROR_DATA;
      }
      stage = std::make_unique<CopyStage>(std::move(input));
      return SZ_OK;
    case id::kLzma:
    case id::kLzma2: {
      auto lzma = std::make_unique<LzmaStage>(std::move(input), size, info.MethodID == id::kLzma2);
      RINOK(lzma->Init(props, info.PropsSize))
      stage = std::move(lzma);
      return SZ_OK;
    }
    case id::kPpmd: {
      auto ppmd = std::make_unique<PpmdStage>(std::move(input), size);
      RINOK(ppmd->Init(props, info.PropsSize))
      stage = std::move(ppmd);
      return SZ_OK;
    }
    case id::kDeflate:
    case id::kDeflate64:
    case id::kBzip2: {
      std::unique_ptr<Decoder> decoder = MakeDecoder(info.MethodID == id::kDeflate     ? kDeflated
                                                     : info.MethodID == id::kDeflate64 ? kDeflate64
                                                                                       : kBzip2);
      if (decoder == nullptr) {
        return SZ_ERROR_UNSUPPORTED;
      }
      stage = std::make_unique<WholeStage>(std::move(input), size, std::move(decoder));
      return SZ_OK;
    }
    case id::kDelta:
    case id::kBcj:
    case id::kPpc:
    case id::kIa64:
    case id::kArm:
    case id::kArmThumb:
    case id::kSparc:
    case id::kArm64:
    case id::kRiscV: {
      if (input->size() != size) {
        return SZ_ERROR_DATA;
      }
      auto filter = std::make_unique<FilterStage>(std::move(input), info.MethodID);
      RINOK(filter->Init(props, info.PropsSize))
      stage = std::move(filter);
      return SZ_OK;
    }
    default:
      return SZ_ERROR_UNSUPPORTED;
    }
  }

  const CSzArEx& db_;
  std::uint32_t folder_;
  const CSzFolder& parsed_;
  platform::PositionalReader& file_;
  unsigned built_ = 0; // the coders built so far, a bit each
};

Failure FailureOf(SRes result) {
  switch (result) {
  case SZ_OK:
    return {};
  case SZ_ERROR_MEM:
    return Cause::kNoMemory;
  case SZ_ERROR_UNSUPPORTED:
    return Cause::kUnsupported;
  default:
    return Cause::kDamaged;
  }
}

} // namespace

std::unique_ptr<BlockStream> BlockStream::Open(const CSzArEx& db, std::uint32_t folder,
                                               platform::PositionalReader& file, Failure& why) {
  CSzFolder parsed;
  CSzData coders{db.db.CodersData + db.db.FoCodersOffsets[folder],
                 db.db.FoCodersOffsets[folder + 1] - db.db.FoCodersOffsets[folder]};
  if (SzGetNextFolderItem(&parsed, &coders) != SZ_OK) {
    why = Cause::kDamaged;
    return nullptr;
  }
  for (std::uint32_t i = 0; i < parsed.NumCoders; ++i) {
    if (parsed.Coders[i].MethodID == id::kAes) {
      why = Cause::kUnsupported; // encrypted
      return nullptr;
    }
  }
  std::unique_ptr<Stage> top;
  SRes result;
  try {
    result = Builder(db, folder, parsed, file).Build(top);
  } catch (const std::bad_alloc&) {
    result = SZ_ERROR_MEM;
  }
  if (result != SZ_OK) {
    why = FailureOf(result);
    return nullptr;
  }
  const std::size_t memory = top->memory();
  const std::uint64_t size = top->size();
  return std::unique_ptr<BlockStream>(new BlockStream(std::move(top), size, memory));
}

BlockStream::BlockStream(std::unique_ptr<Stage> top, std::uint64_t size, std::size_t memory)
    : top_(std::move(top)), size_(size), memory_(memory) {}

BlockStream::~BlockStream() = default;

Failure BlockStream::Read(std::uint8_t* out, std::uint64_t size) {
  if (failed_ || size > size_ - position_) {
    return Cause::kDamaged;
  }
  // Bytes passed over go through a piece of their own.
  std::unique_ptr<Byte[]> scratch;
  if (out == nullptr && size != 0) {
    scratch = NewBuffer(kPiece);
    if (scratch == nullptr) {
      return Cause::kNoMemory;
    }
  }
  while (size != 0) {
    Byte* into = out != nullptr ? out : scratch.get();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
        size, out != nullptr ? std::numeric_limits<std::size_t>::max() : kPiece));
    std::size_t got = 0;
    SRes result;
    try {
      result = top_->Pull(into, want, got);
    } catch (const std::bad_alloc&) {
      result = SZ_ERROR_MEM;
    }
    if (result == SZ_OK && got == 0) {
      result = SZ_ERROR_DATA;
    }
    if (result != SZ_OK) {
      failed_ = true;
      return FailureOf(result);
    }
    position_ += got;
    size -= got;
    if (out != nullptr) {
      out += got;
    }
  }
  return {};
}

} // namespace zelfs
