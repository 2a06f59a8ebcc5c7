// Names from older Windows zip writers: the DOS code page 437, as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelfs {

// Whether bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// bytes read as code page 437 (the zip format's default for names without the UTF-8 flag),
// in UTF-8. ASCII stays as it is.
std::string Cp437ToUtf8(std::string_view bytes);

// UTF-8 text as code page 437 bytes, when it holds characters outside ASCII and all of
// them are in the code page; nothing otherwise (ASCII reads the same either way).
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

} // namespace zelfs
