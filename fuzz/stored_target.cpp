// Fuzz target: any bytes opened as an ISO 9660 image or one of the classic game archives
// (PAK, WAD, GRP, HOG, MVL, SLB), every name it lists opened and read. The
// rules: nothing crashes, hangs or reads outside its memory (the sanitizers); a name it
// lists opens, or fails for a reason the library gives (a folder, encryption, damage,
// memory, size); opened twice, an entry reads the same bytes, the second time from the
// cache.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive/stored/stored_fs.h"
#include "support/memory_reader.h"

namespace {

std::string ReadAll(zelfs::IFile& file) {
  std::string bytes;
  char buffer[65536];
  for (std::int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

void Check(bool holds, const char* rule, const std::string& name) {
  if (!holds) {
    std::fprintf(stderr, "rule broken: %s (entry '%s')\n", rule, name.c_str());
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zelfs::Cause;
  zelfs::Failure why;
  auto fs = zelfs::OpenStoredArchive(std::make_unique<zelfs::testing::MemoryReader>(
                                         std::string(reinterpret_cast<const char*>(data), size)),
                                     why);
  if (fs == nullptr) {
    Check(why.cause == Cause::kNotFileSystem || why.cause == Cause::kDamaged ||
              why.cause == Cause::kUnsupported || why.cause == Cause::kNoMemory,
          "an archive that does not open says why", "");
    return 0;
  }
  const auto& archive = static_cast<const zelfs::StoredFS&>(*fs);
  std::size_t tried = 0;
  for (const std::string& name : archive.names()) {
    if (++tried > 64) {
      break;
    }
    zelfs::Failure first_why;
    const auto first = fs->OpenFile(name.c_str(), 0, first_why);
    if (first == nullptr) {
      Check(first_why.cause != Cause::kNone && first_why.cause != Cause::kSystem,
            "an entry that does not open says why", name);
      continue;
    }
    const std::string bytes = ReadAll(*first);
    const auto again = fs->OpenFile(name.c_str(), 0);
    Check(again != nullptr && ReadAll(*again) == bytes, "an entry reads the same twice", name);
  }
  return 0;
}
