// Fuzz target: any bytes opened as an ISO 9660 image or one of the classic game archives
// (PAK, WAD, GRP, HOG, MVL, SLB), every name it lists opened and read, by the rules of
// read_every_entry.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/stored/stored_fs.h"
#include "read_every_entry.h"
#include "support/memory_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelfs::Failure why;
  const auto fs =
      zelfs::OpenStoredArchive(std::make_unique<zelfs::testing::MemoryReader>(
                                   std::string(reinterpret_cast<const char*>(data), size)),
                               why);
  const auto* stored = static_cast<const zelfs::StoredFS*>(fs.get());
  const std::vector<std::string> names =
      stored != nullptr ? stored->names() : std::vector<std::string>();
  zelfs::fuzzing::ReadEveryEntry(fs.get(), why, stored != nullptr ? &names : nullptr);
  return 0;
}
