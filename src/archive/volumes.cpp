#include "archive/volumes.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace zelfs {

VolumesReader::VolumesReader(std::vector<std::unique_ptr<platform::PositionalReader>> volumes)
    : volumes_(std::move(volumes)) {
  for (const auto& volume : volumes_) {
    starts_.push_back(size_);
    size_ += volume != nullptr ? volume->Size() : 0;
  }
}

bool VolumesReader::RunsIntoMissing(std::size_t volume, std::uint64_t offset,
                                    std::uint64_t count) const {
  if (count > std::numeric_limits<std::uint64_t>::max() - offset) {
    return false; // past any file: short, not missing
  }
  std::uint64_t end = offset + count; // within volume, and on into the next ones
  for (; volume < volumes_.size(); ++volume) {
    if (volumes_[volume] == nullptr) {
      return true;
    }
    const std::uint64_t size = volumes_[volume]->Size();
    if (end <= size) {
      return false;
    }
    end -= size;
  }
  return false; // past the last volume: short, not missing
}

std::size_t VolumesReader::ReadAt(void* into, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  // The volume holding offset: the last one that starts at or before it.
  auto volume = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                         starts_.begin());
  for (volume = volume == 0 ? 0 : volume - 1; done < count && volume < volumes_.size(); ++volume) {
    if (volumes_[volume] == nullptr) {
      break;
    }
    const std::uint64_t at = offset + done - starts_[volume];
    const std::uint64_t size = volumes_[volume]->Size();
    if (at >= size) {
      continue;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, size - at));
    const std::size_t got = volumes_[volume]->ReadAt(out + done, want, at);
    done += got;
    if (got != want) {
      break; // a volume that reads short: the whole reads short there
    }
  }
  return done;
}

bool IsFirstVolume(std::string_view path) {
  return path.size() > 4 && path.substr(path.size() - 4) == ".001";
}

std::unique_ptr<platform::PositionalReader>
OpenVolumes(std::string_view path, std::unique_ptr<platform::PositionalReader> first,
            Failure& why) {
  std::vector<std::unique_ptr<platform::PositionalReader>> volumes;
  volumes.push_back(std::move(first));
  const auto open_volume = [path](int number) {
    std::string name(path);
    char digits[12];
    std::snprintf(digits, sizeof digits, "%03d", number);
    name.replace(name.size() - 3, 3, digits);
    Failure absent;
    return platform::OpenRegularFile(platform::ToNativePath(name.c_str()), absent);
  };
  for (int number = 2; number <= 999; ++number) {
    auto volume = open_volume(number);
    if (!volume) {
      // The end, unless the next one is there: then a volume is missing between them.
      if (number < 999 && open_volume(number + 1) != nullptr) {
        why = Cause::kNoEntry;
        return nullptr;
      }
      break;
    }
    volumes.push_back(std::move(volume));
  }
  if (volumes.size() == 1) {
    return std::move(volumes.front());
  }
  return std::make_unique<VolumesReader>(std::move(volumes));
}

} // namespace zelfs
