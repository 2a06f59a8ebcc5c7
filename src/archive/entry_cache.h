// The decoded bytes of an archive's entries, by a number for each entry (its place in the
// directory): an
// open-addressing table that grows with what it holds, so that caching an entry costs no
// allocation of its own and a lookup touches one slot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "archive/shared_bytes.h"

namespace zelfs {

class EntryCache {
public:
  // The bytes kept for entry number, or null.
  const SharedBytes* Find(std::size_t number) const {
    // Most lookups are of entries never kept: a bit each answers them without a probe.
    if (number >= kept_.size() || !kept_[number]) {
      return nullptr;
    }
    for (std::size_t at = Home(number);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.key == 0) {
        return nullptr;
      }
      if (slot.key == number + 1) {
        return &slot.bytes;
      }
    }
  }

  // Keeps bytes for entry number, unless some are kept for it already.
  void Store(std::size_t number, SharedBytes bytes) {
    if ((held_ + 1) * 2 > slots_.size()) {
      Grow();
    }
    if (Place(number + 1, std::move(bytes))) {
      ++held_;
      if (number >= kept_.size()) {
        kept_.resize(std::max(number + 1, kept_.size() * 2));
      }
      kept_[number] = true;
    }
  }

private:
  struct Slot {
    std::size_t key = 0; // the entry's number plus one; 0 when empty
    SharedBytes bytes;
  };

  std::size_t Home(std::size_t number) const {
    // Fibonacci hashing: numbers close together land far apart.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(number) * 0x9e3779b97f4a7c15) >>
                                    (64 - bits_));
  }

  bool Place(std::size_t key, SharedBytes bytes) {
    for (std::size_t at = Home(key - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.key == key) {
        return false;
      }
      if (slot.key == 0) {
        slot.key = key;
        slot.bytes = std::move(bytes);
        return true;
      }
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 4 : bits_ + 1;
    slots_ = std::vector<Slot>(std::size_t{1} << bits_);
    for (Slot& slot : old) {
      if (slot.key != 0) {
        Place(slot.key, std::move(slot.bytes));
      }
    }
  }

  std::vector<Slot> slots_;
  std::vector<bool> kept_; // by number: whether bytes are kept
  int bits_ = 0;
  std::size_t held_ = 0;
};

} // namespace zelfs
