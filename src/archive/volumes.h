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

// The volumes, one after another, as one file.
class VolumesReader final : public platform::PositionalReader {
public:
  explicit VolumesReader(std::vector<std::unique_ptr<platform::PositionalReader>> volumes);
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(void* into, std::size_t count, std::uint64_t offset) override;

private:
  std::vector<std::unique_ptr<platform::PositionalReader>> volumes_;
  std::vector<std::uint64_t> starts_; // where each volume begins in the whole
  std::uint64_t size_ = 0;
};

// Whether path names a first volume: its last extension is "001".
bool IsFirstVolume(std::string_view path);

// The first volume (already open) followed by the next ones that are there (path's "001"
// counted up, to the first missing), as one file.
std::unique_ptr<platform::PositionalReader>
OpenVolumes(std::string_view path, std::unique_ptr<platform::PositionalReader> first);

} // namespace zelfs
