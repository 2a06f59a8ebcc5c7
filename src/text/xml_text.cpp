/*
 * Escapes and unescapes the five XML entities and trims blanks from narrow strings. Escaping maps
 * each character through a switch, unescaping looks names up in kEntities, and the trims chain
 * one-class strip helpers that edit the string in place and return it.
 */
#include "text/xml_text.h"

#include <algorithm>
#include <string_view>

namespace zelfs {
namespace {

struct Entity {
  char character;
  std::string_view name;
};

// Looked up only by XmlUnescape; names are compared exactly, so case matters.
constexpr Entity kEntities[] = {
    {'&', "amp"}, {'\'', "apos"}, {'"', "quot"}, {'<', "lt"}, {'>', "gt"},
};

// An empty or all-blank string gives npos, and npos + 1 wraps to 0, so everything is erased.
std::string& StripTrailing(std::string& text, char blank) {
  text.erase(text.find_last_not_of(blank) + 1);
  return text;
}

std::string& StripLeading(std::string& text, char blank) {
  text.erase(0, text.find_first_not_of(blank));
  return text;
}

} // namespace

void XmlEscape(const std::string& input, std::string& output, bool escapeApostrophe,
               bool escapeQuote) {
  output.clear();
  output.reserve(input.size());
  for (const char c : input) {
    switch (c) {
    case '&':
      output += "&amp;";
      break;
    case '\'':
      output += escapeApostrophe ? "&apos;" : "'";
      break;
    case '"':
      output += escapeQuote ? "&quot;" : "\"";
      break;
    case '<':
      output += "&lt;";
      break;
    case '>':
      output += "&gt;";
      break;
    default:
      output += c;
    }
  }
}

void XmlEscape(const std::string& input, std::string& output) {
  XmlEscape(input, output, true, true);
}

void XmlUnescape(const std::string& input, std::string& output) {
  output.clear();
  const std::string_view in(input);
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '&') {
      output += in[i++];
      continue;
    }
    const std::size_t start = i + 1;
    // Without a ';', end is in.size(), the name runs to the end, and i = end + 1 ends the loop.
    // For "&lt;x", end is 3, the name "lt" adds '<', and i moves to 4.
    const std::size_t end = std::min(in.find(';', start), in.size());
    const std::string_view name = in.substr(start, end - start);
    for (const Entity& entity : kEntities) {
      if (entity.name == name) {
        output += entity.character;
        break;
      }
    }
    i = end + 1;
  }
}

std::string& TrimRight(std::string& text) {
  return StripTrailing(StripTrailing(text, ' '), '\t');
}

std::string& TrimLeft(std::string& text) {
  return StripLeading(StripLeading(text, ' '), '\t');
}

std::string& Trim(std::string& text) {
  return TrimRight(TrimLeft(text));
}

} // namespace zelfs
