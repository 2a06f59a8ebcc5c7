// The platform layer on POSIX systems: paths are the host's UTF-8 bytes, passed through.
#include "platform/platform.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <iterator>
#include <utf8.h>

#include <ioapi.h>

namespace zelfs::platform {

PathKind QueryPath(const NativePath& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    return PathKind::kMissing;
  }
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

bool CreateOneDirectory(const NativePath& path) {
  // 0777 filtered by the process umask is what "default permissions" means here.
  return ::mkdir(path.c_str(), 0777) == 0;
}

std::FILE* OpenStream(const NativePath& path, const NativeChar* mode) {
  return std::fopen(path.c_str(), mode);
}

std::int64_t TellStream(std::FILE* stream) {
  return static_cast<std::int64_t>(::ftello(stream));
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  if (utf8::is_valid(utf8.begin(), utf8.end())) {
    utf8::unchecked::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
    return out;
  }
  // One U+FFFD for each ill-formed sequence, then a conversion that cannot fail.
  std::string repaired;
  utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(repaired), 0xFFFD);
  utf8::unchecked::utf8to16(repaired.begin(), repaired.end(), std::back_inserter(out));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  out.reserve(utf16.size() * 3);
  auto sink = std::back_inserter(out);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      sink = utf8::unchecked::append(unit, sink);
    } else if (unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
               utf16[i + 1] <= 0xDFFF) {
      const char32_t low = utf16[++i];
      sink = utf8::unchecked::append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), sink);
    } else {
      // A surrogate without its partner encodes nothing.
      sink = utf8::unchecked::append(kReplacement, sink);
    }
  }
  return out;
}

void FillArchiveIoTable(zlib_filefunc64_def& table) {
  fill_fopen64_filefunc(&table);
}

NativePath ToNativePath(std::string_view utf8) {
  return NativePath(utf8);
}

} // namespace zelfs::platform
