// Fuzz target: any bytes opened as a 7z archive, every name it lists opened and read, by the
// rules of read_every_entry.h (the second time an entry is read, from the cache).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/sevenz/seven_zip_fs.h"
#include "read_every_entry.h"
#include "support/memory_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelfs::Failure why;
  const auto fs = zelfs::OpenSevenZip(std::make_unique<zelfs::testing::MemoryReader>(
                                          std::string(reinterpret_cast<const char*>(data), size)),
                                      "fuzzed", why);
  const auto* archive = static_cast<const zelfs::SevenZipFS*>(fs.get());
  const std::vector<std::string> names =
      archive != nullptr ? archive->names() : std::vector<std::string>();
  zelfs::fuzzing::ReadEveryEntry(fs.get(), why, archive != nullptr ? &names : nullptr);
  return 0;
}
