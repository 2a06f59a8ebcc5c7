#include "text/relative_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace zelfs {
namespace {

// What the system sees of a name: "." and ".." taken by the text, empty components dropped,
// the name's own separators kept, a folder's name still ending in one.
TEST(ResolveNameTest, ResolvesDotsByTheText) {
  constexpr bool windows = platform::kReservedDeviceNames;
  const struct {
    const char* name;
    const char* resolved; // null: refused
    Cause why;
  } rows[] = {
      {"a/b.txt", "a/b.txt", Cause::kNone},
      {"levels/../config/game.ini", "config/game.ini", Cause::kNone},
      {"./config/game.ini", "config/game.ini", Cause::kNone},
      {"/config/game.ini", "config/game.ini", Cause::kNone},
      {"levels//level-01.map", "levels/level-01.map", Cause::kNone},
      {"self/../secret.txt", "secret.txt", Cause::kNone},
      {"a/b/", "a/b/", Cause::kNone},
      {"a/b/.", "a/b/", Cause::kNone},
      {"a/b/c/..", "a/b/", Cause::kNone},
      {"", "", Cause::kNone},
      {".", "", Cause::kNone},
      {"a/..", "", Cause::kNone},
      {"..", nullptr, Cause::kOutsideRoot},
      {"a/../../b", nullptr, Cause::kOutsideRoot},
      {"x/y/../../../up/outside.txt", nullptr, Cause::kOutsideRoot},
      // Windows separates at a backslash, and drops the dots and spaces that end a component.
      {"a\\..\\b", windows ? "b" : "a\\..\\b", Cause::kNone},
      {"a\\b/c", "a\\b/c", Cause::kNone},
      {"..\\b", windows ? nullptr : "..\\b", windows ? Cause::kOutsideRoot : Cause::kNone},
      {"... /b", windows ? nullptr : "... /b", windows ? Cause::kOutsideRoot : Cause::kNone},
      {"a. /b..", windows ? "a/b" : "a. /b..", Cause::kNone},
      // Devices, streams and drives on Windows; ordinary names elsewhere.
      {"con", windows ? nullptr : "con", windows ? Cause::kBadName : Cause::kNone},
      {"levels/aux.dat", windows ? nullptr : "levels/aux.dat",
       windows ? Cause::kBadName : Cause::kNone},
      {"save.dat:hidden", windows ? nullptr : "save.dat:hidden",
       windows ? Cause::kBadName : Cause::kNone},
      {"C:x", windows ? nullptr : "C:x", windows ? Cause::kBadName : Cause::kNone},
      {"nul/../a", windows ? nullptr : "a", windows ? Cause::kBadName : Cause::kNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string resolved = "unchanged";
    const Failure why = ResolveName(row.name, resolved);
    EXPECT_EQ(why.cause, row.why);
    if (row.resolved != nullptr) {
      EXPECT_EQ(resolved, row.resolved);
    }
  }
}

TEST(ResolveNameTest, WindowsDeviceNames) {
  for (const char* name :
       {"CON", "con", "Con.txt", "nul.tar.gz", "PRN", "aux", "COM1", "com9", "lpt2.log", "LPT9",
        "conin$", "CONOUT$", "NUL ", "nul .txt", "COM\xC2\xB9", "lpt\xC2\xB3.txt"}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name : {"", "CONSOLE", "icon", "nul_", "COM0", "COM10", "LPT", "com", "xcon.txt",
                           "con_x.txt", "auxiliary", "conin", "COM\xC2\xB4"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

} // namespace
} // namespace zelfs
