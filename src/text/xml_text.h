// XML entity escaping and blank trimming on narrow (byte) strings.
#pragma once

#include <string>

namespace zelfs {

// Replaces & < > (and ' and " when their flags are set) with the entities &amp; &lt; &gt;
// &apos; &quot;. output is emptied first, so it must not be the same string as input.
void XmlEscape(const std::string& input, std::string& output, bool escapeApostrophe,
               bool escapeQuote);
void XmlEscape(const std::string& input, std::string& output);

// Turns the five entities back into their characters. Deliberately simple: an '&' starts a
// name that runs to the next ';' (or to the end of input when there is none), and a name
// that is not exactly one of the five (case matters; numeric references included) is
// dropped with its '&' and ';'. output is emptied first: passing one string as both input
// and output leaves it empty.
void XmlUnescape(const std::string& input, std::string& output);

// Strip spaces (0x20) and then tabs (0x09) from one end, in place, and return the argument.
// Each pass strips one character class only, so alternating blanks are only partly removed:
// TrimRight("x \t ") is "x ".
std::string& TrimRight(std::string& text);
std::string& TrimLeft(std::string& text);
std::string& Trim(std::string& text); // TrimLeft, then TrimRight

} // namespace zelfs
