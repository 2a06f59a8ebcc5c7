// Fuzz target: the text helpers on any bytes.
//
// UTF-8 -> UTF-16 -> UTF-8 is stable after one round (ill-formed input becomes U+FFFD once,
// and the repaired text then converts back and forth unchanged); the input read as UTF-16
// units behaves the same way; XML unescape of escape gives the input back; trimming never
// grows a string and leaves no blank of the class its last pass strips; a name resolved for
// a folder holds no empty, "." or ".." component, never grows, and resolves to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "text/relative_names.h"
#include "text/utf.h"
#include "text/xml_text.h"

namespace {

void Check(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string wide = zelfs::Utf8ToWide(bytes.data(), bytes.size());
  const std::string narrow = zelfs::WideToUtf8(wide);
  Check(zelfs::Utf8ToWide(narrow.data(), narrow.size()) == wide, "UTF-8 round trip is stable");
  Check(zelfs::WideToUtf8(zelfs::Utf8ToWide(narrow.c_str())) == narrow,
        "repaired UTF-8 converts back unchanged");

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  const std::string from_units = zelfs::WideToUtf8(units.data(), units.size());
  const std::u16string repaired = zelfs::Utf8ToWide(from_units.data(), from_units.size());
  Check(zelfs::WideToUtf8(repaired) == from_units, "UTF-16 round trip is stable");

  std::string escaped;
  std::string unescaped;
  zelfs::XmlEscape(bytes, escaped);
  zelfs::XmlUnescape(escaped, unescaped);
  Check(unescaped == bytes, "unescape of escape gives the input back");
  zelfs::XmlEscape(bytes, escaped, size > 0 && (data[0] & 1), size > 1 && (data[1] & 1));
  zelfs::XmlUnescape(bytes, unescaped); // any input, escaped or not: no crash

  std::string left = bytes;
  std::string right = bytes;
  std::string both = bytes;
  zelfs::TrimLeft(left);
  zelfs::TrimRight(right);
  zelfs::Trim(both);
  Check(left.size() <= size && right.size() <= size && both.size() <= size, "trimming shrinks");
  Check(left.empty() || left.front() != '\t', "TrimLeft strips leading tabs last");
  Check(right.empty() || right.back() != '\t', "TrimRight strips trailing tabs last");
  std::string resolved;
  if (!zelfs::ResolveName(bytes, resolved)) {
    Check(resolved.size() <= size, "a resolved name never grows");
    std::string again;
    Check(!zelfs::ResolveName(resolved, again) && again == resolved,
          "a resolved name resolves to itself");
    std::size_t start = 0;
    for (std::size_t end = 0; end <= resolved.size(); ++end) {
      if (end == resolved.size() || resolved[end] == '/' ||
          (zelfs::platform::kBackslashSeparates && resolved[end] == '\\')) {
        const std::string component = resolved.substr(start, end - start);
        Check((!component.empty() || end == resolved.size()) && component != "." &&
                  component != "..",
              "a resolved name has no empty, '.' or '..' component");
        start = end + 1;
      }
    }
  }
  return 0;
}
