/*
 * Converts text between UTF-8 and UTF-16 through the platform's converters. Counted overloads cut
 * their input at the first NUL via UpToNul; NUL-terminated ones stop at the terminator, and the
 * std::u16string overload goes through the counted one.
 */
#include "text/utf.h"

#include <string_view>

#include "platform/platform.h"

namespace zelfs {
namespace {

// Text stops at its first NUL, as it would in a NUL-terminated buffer.
template <typename Char> std::basic_string_view<Char> UpToNul(const Char* text, std::size_t n) {
  std::basic_string_view<Char> view(text, n);
  // With no NUL, find gives npos and substr keeps all n characters.
  return view.substr(0, view.find(Char{0}));
}

} // namespace

std::u16string Utf8ToWide(const char* bytes, std::size_t count) {
  return platform::Utf8ToUtf16(UpToNul(bytes, count));
}

std::u16string Utf8ToWide(const char* text) {
  return platform::Utf8ToUtf16(std::string_view(text));
}

std::string WideToUtf8(const char16_t* units, std::size_t count) {
  return platform::Utf16ToUtf8(UpToNul(units, count));
}

std::string WideToUtf8(const char16_t* text) {
  return platform::Utf16ToUtf8(std::u16string_view(text));
}

std::string WideToUtf8(const std::u16string& text) {
  return WideToUtf8(text.data(), text.size());
}

} // namespace zelfs
