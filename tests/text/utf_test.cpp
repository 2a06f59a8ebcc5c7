/*
 * Checks the library's UTF-8 and UTF-16 converters in both directions. Table-driven cases run
 * through gtest's value-parameterised suites, each named and printed by its own name, and pin down
 * that a NUL ends the input, that the ill-formed byte runs and unpaired surrogates shown become
 * U+FFFD, and that surrogate pairs map to four-byte sequences. An exhaustive test then feeds every
 * one- and two-byte string, plus three-byte strings around ill-formed leads, and uses a local
 * UTF-16 validator to check that each result is well formed and unchanged by a second round.
 */
#include "text/utf.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zelfs {
namespace {

// One case: name labels the test and is all PrintTo shows, utf8 is the input and wide the expected
// output.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string wide;
};

// Cases print as their names (their padding bytes would otherwise be printed raw).
void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << c.name;
}

class Utf8ToWideTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWideTest, Converts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Utf8ToWide(c.utf8.data(), c.utf8.size()), c.wide);
}

using namespace std::string_literals;

// The last argument makes each case's name the test's name, so a failure reads as
// Cases/Utf8ToWideTest.Converts/InvalidLead; the s literals keep embedded NULs that a plain char
// literal would end at.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    ::testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "abc", u"abc"},
                      Utf8Case{"EmbeddedNulCuts", "a\0b"s, u"a"},
                      Utf8Case{"LeadingNul", "\0a"s, u""},
                      Utf8Case{"TwoBytes", "\xC3\xA9", u"\u00E9"},
                      Utf8Case{"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
                      Utf8Case{"FourBytesMakeSurrogatePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                      Utf8Case{"LoneContinuation", "\x80", u"\xFFFD"},
                      Utf8Case{"InvalidLead",
                               "a\xFF"
                               "b",
                               u"a\xFFFD"
                               u"b"},
                      Utf8Case{"TruncatedAtEnd", "a\xE2\x82", u"a\xFFFD"},
                      Utf8Case{"TruncatedBeforeAscii",
                               "\xE2\x82"
                               "b",
                               u"\xFFFD"
                               u"b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mirror of Utf8Case: wide is the input here and utf8 the expected output.
struct WideCase {
  const char* name;
  std::u16string wide;
  std::string utf8;
};

void PrintTo(const WideCase& c, std::ostream* os) {
  *os << c.name;
}

class WideToUtf8Test : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideToUtf8Test, Converts) {
  const WideCase& c = GetParam();
  EXPECT_EQ(WideToUtf8(c.wide.data(), c.wide.size()), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8Test,
    ::testing::Values(WideCase{"Empty", u"", ""}, WideCase{"Ascii", u"abc", "abc"},
                      WideCase{"EmbeddedNulCuts", u"a\0b"s, "a"},
                      WideCase{"ThreeBytes", u"\u20AC", "\xE2\x82\xAC"},
                      WideCase{"SurrogatePair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
                      WideCase{"LoneHighAtEnd", u"a\xD83D", "a\xEF\xBF\xBD"},
                      WideCase{"HighBeforeNonLow",
                               u"\xD83D"
                               u"a",
                               "\xEF\xBF\xBD"
                               "a"},
                      WideCase{"LoneLow", u"\xDE00", "\xEF\xBF\xBD"},
                      WideCase{"ReversedPair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// Even a std::u16string carrying a NUL, as in the last line, converts only up to it.
TEST(UtfTest, NulTerminatedFormsMeasureTheirInput) {
  EXPECT_EQ(Utf8ToWide("caf\xC3\xA9"), u"caf\u00E9");
  EXPECT_EQ(WideToUtf8(u"caf\u00E9"), "caf\xC3\xA9");
  EXPECT_EQ(WideToUtf8(u"x\0y"s), "x");
}

// True when each high surrogate (D800–DBFF) is directly followed by a low one (DC00–DFFF) and no
// low one stands alone; D83D DE00 passes, while DE00 D83D fails at its first unit.
bool IsWellFormedUtf16(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return false;
      }
      // Steps over the low half already checked, so it is not seen again as a lone low surrogate.
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Every one- and two-byte input, and the three-byte inputs around the ill-formed
// encodings (overlong, UTF-16 surrogates, beyond U+10FFFF): the result is always
// well-formed, and a second round gives the first round's text back.
TEST(UtfTest, AnyBytesConvertToWellFormedTextStableAfterOneRound) {
  // An ASSERT inside this lambda returns only from the lambda, so the loops go on to the next
  // input after a failure.
  auto check = [](const std::string& bytes) {
    const std::u16string wide = Utf8ToWide(bytes.data(), bytes.size());
    ASSERT_TRUE(IsWellFormedUtf16(wide)) << ::testing::PrintToString(bytes);
    const std::string utf8 = WideToUtf8(wide);
    // The second round starts from the first round's UTF-8, so each U+FFFD it holds must come back
    // as the same unit.
    ASSERT_EQ(Utf8ToWide(utf8.data(), utf8.size()), wide) << ::testing::PrintToString(bytes);
  };
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
  }
  // Ten leads, 96 middle bytes and four last bytes make 3840 inputs; 0x70–0xCF crosses both edges
  // of the continuation range 0x80–0xBF.
  for (int lead : {0xC0, 0xC1, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF}) {
    for (int b = 0x70; b < 0xD0; ++b) {
      for (int c : {0x41, 0x80, 0xBF, 0xC0}) {
        check(std::string{static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
}

TEST(UtfTest, WellFormedTextRoundTripsExactly) {
  const std::string text = "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF end";
  // c_str takes the NUL-terminated overload; the text has no embedded NUL, so the whole of it is
  // measured.
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text.c_str())), text);
}

} // namespace
} // namespace zelfs
