// An archive cut into numbered volumes (NAME.7z.001, NAME.7z.002...; NAME.zip.001...), as
// 7-Zip and split(1) write them: one archive whose bytes run on from one volume into the
// next. Read as one file, whatever format it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zelfs {

// The volumes, one after another, as one file. A volume that is not there (null) holds no
// bytes, and a read that reaches it ends there, short.
class VolumesReader final : public platform::PositionalReader {
public:
  explicit VolumesReader(std::vector<std::unique_ptr<platform::PositionalReader>> volumes);
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override;

  std::size_t count() const { return volumes_.size(); }
  bool Has(std::size_t volume) const {
    return volume < volumes_.size() && volumes_[volume] != nullptr;
  }
  // Where volume begins in the whole, and how many bytes it holds.
  std::uint64_t StartOf(std::size_t volume) const { return starts_[volume]; }
  std::uint64_t SizeOf(std::size_t volume) const {
    return Has(volume) ? volumes_[volume]->Size() : 0;
  }
  // Gives the last volume back (the reader then holds it no more).
  std::unique_ptr<platform::PositionalReader> TakeLast() {
    size_ -= SizeOf(volumes_.size() - 1);
    return std::move(volumes_.back());
  }
  // Whether the count bytes at offset in volume run on into a volume that is not there.
  bool RunsIntoMissing(std::size_t volume, std::uint64_t offset, std::uint64_t count) const;

private:
  std::vector<std::unique_ptr<platform::PositionalReader>> volumes_;
  std::vector<std::uint64_t> starts_; // where each volume begins in the whole
  std::uint64_t size_ = 0;
};

// Whether path names a first volume: its last extension is "001".
bool IsFirstVolume(std::string_view path);

// The first volume (already open) followed by the next ones that are there (path's "001"
// counted up, to the first missing), as one file; null (kNoEntry) when the volume after the
// first missing one is there: a volume is missing between others.
std::unique_ptr<platform::PositionalReader>
OpenVolumes(std::string_view path, std::unique_ptr<platform::PositionalReader> first, Failure& why);

} // namespace zelfs
