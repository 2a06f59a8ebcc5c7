// Conversions between the UTF-8 text of the library's boundary and UTF-16 text.
#pragma once

#include <cstddef>
#include <string>

namespace zelfs {

// The result ends at the first NUL: "a\0b" converts to "a". Ill-formed UTF-8 becomes
// U+FFFD; the conversion never fails and never throws for any input bytes.
std::u16string Utf8ToWide(const char* bytes, std::size_t count);
std::u16string Utf8ToWide(const char* text); // NUL-terminated

// The result ends at the first zero unit. A surrogate without its partner becomes U+FFFD.
std::string WideToUtf8(const char16_t* units, std::size_t count);
std::string WideToUtf8(const char16_t* text); // NUL-terminated
std::string WideToUtf8(const std::u16string& text);

} // namespace zelfs
