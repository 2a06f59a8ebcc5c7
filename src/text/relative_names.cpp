#include "text/relative_names.h"

#include <vector>

#include "platform/platform.h"

namespace zelfs {
namespace {

bool IsSeparator(char c) {
  return c == '/' || (platform::kBackslashSeparates && c == '\\');
}

// What Windows makes of a component: it drops the dots and spaces that end one, so there
// ".. " and "..." go up too, and "a. " is "a".
std::string_view AsSystemTakesIt(std::string_view component) {
  if constexpr (platform::kBackslashSeparates) {
    if (component.find_first_not_of(". ") == std::string_view::npos) {
      return component.find("..") != std::string_view::npos ? ".." : ".";
    }
    return component.substr(0, component.find_last_not_of(". ") + 1);
  } else {
    return component;
  }
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace

bool IsWindowsDeviceName(std::string_view component) {
  // The device is named by what comes before the first dot, less the spaces that end it.
  std::string_view stem = component.substr(0, component.find('.'));
  stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(stem, device)) {
      return true;
    }
  }
  // COM1 to COM9 and LPT1 to LPT9, and with the superscript digits 1, 2 and 3 (UTF-8).
  if (stem.size() < 4 ||
      !(SameLetters(stem.substr(0, 3), "COM") || SameLetters(stem.substr(0, 3), "LPT"))) {
    return false;
  }
  const std::string_view number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

Failure ResolveName(std::string_view name, std::string& resolved) {
  // The components kept, each with the separator that followed it.
  struct Kept {
    std::string_view component;
    char separator;
  };
  std::vector<Kept> kept;
  std::string_view last;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) {
      ++end;
    }
    const std::string_view raw = name.substr(start, end - start);
    const char separator = end < name.size() ? name[end] : '\0';
    start = end + 1;
    last = raw;
    if constexpr (platform::kReservedDeviceNames) {
      // A device (CON, NUL...) in any folder is not a file of the root: writes to it would
      // vanish, reads of it wait for a console. A ':' names a stream of a file, or another
      // drive.
      if (raw.find(':') != std::string_view::npos || IsWindowsDeviceName(raw)) {
        return Cause::kBadName;
      }
    }
    const std::string_view component = AsSystemTakesIt(raw);
    if (component.empty() || component == ".") {
      continue;
    }
    if (component == "..") {
      if (kept.empty()) {
        return Cause::kOutsideRoot;
      }
      kept.pop_back();
      continue;
    }
    kept.push_back({component, separator});
  }
  resolved.clear();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    resolved += kept[i].component;
    if (i + 1 < kept.size()) {
      resolved += kept[i].separator;
    }
  }
  // A name that ends in a separator, ".", or ".." names a folder, and still does.
  if (!kept.empty() && (AsSystemTakesIt(last).empty() || AsSystemTakesIt(last) == "." ||
                        AsSystemTakesIt(last) == "..")) {
    resolved += name.back() == '\\' && platform::kBackslashSeparates ? '\\' : '/';
  }
  return {};
}

} // namespace zelfs
