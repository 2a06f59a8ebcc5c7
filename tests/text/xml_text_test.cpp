#include "text/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelfs {
namespace {

using namespace std::string_literals;

TEST(XmlTextTest, Escape) {
  struct Row {
    std::string input;
    bool apostrophe;
    bool quote;
    std::string expected;
  };
  const Row rows[] = {
      {"", true, true, ""},
      {"a<b & z", true, true, "a&lt;b &amp; z"},
      {"<>&'\"", true, true, "&lt;&gt;&amp;&apos;&quot;"},
      {"'\"", false, false, "'\""},
      {"'\"", true, false, "&apos;\""},
      {"'\"", false, true, "'&quot;"},
      {"&amp;", true, true, "&amp;amp;"},
      {"nul\0byte\xFF"s, true, true, "nul\0byte\xFF"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    std::string output = "stale";
    XmlEscape(row.input, output, row.apostrophe, row.quote);
    EXPECT_EQ(output, row.expected);
    if (row.apostrophe && row.quote) {
      XmlEscape(row.input, output);
      EXPECT_EQ(output, row.expected);
      std::string back;
      XmlUnescape(output, back);
      EXPECT_EQ(back, row.input);
    }
  }
}

TEST(XmlTextTest, Unescape) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"plain", "plain"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&amp;lt;", "&lt;"},    // one pass only
      {"a&foo;b", "ab"},       // an unknown entity vanishes
      {"a&#60;b", "ab"},       // so does a numeric reference
      {"&AMP;", ""},           // names are case-sensitive
      {"a & b", "a "},         // no ';': the rest of the input is the name
      {"a&lt", "a<"},          // ... which counts when it is exactly one of the five
      {"a&ltx", "a"},          // ... and vanishes otherwise
      {"&a&lt;x", "x"},        // the scan runs to the first ';': the name is "a&lt"
      {"a&", "a"},             // an empty name at the end
      {"&;", ""},              // an empty name
      {"x\0&gt;y"s, "x\0>y"s}, // NUL bytes are ordinary bytes
  };
  for (const auto& [input, expected] : rows) {
    SCOPED_TRACE(input);
    std::string output = "stale";
    XmlUnescape(input, output);
    EXPECT_EQ(output, expected);
  }
}

TEST(XmlTextTest, OutputIsEmptiedBeforeTheInputIsRead) {
  std::string text = "a&lt;b";
  XmlUnescape(text, text);
  EXPECT_EQ(text, "");
}

TEST(XmlTextTest, Trim) {
  enum Op { kRight, kLeft, kBoth };
  struct Row {
    Op op;
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {kRight, "x \t ", "x "},    // spaces, then tabs: the inner space stays
      {kRight, "x\t \t", "x\t "}, // no trailing space to strip, then one tab
      {kRight, "x  \t\t", "x  "}, //
      {kRight, "   ", ""},        //
      {kRight, "", ""},           //
      {kRight, " x", " x"},       // the other end is untouched
      {kLeft, "\t x", " x"},      // no leading space, then one tab
      {kLeft, "  \t\tx ", "x "},  //
      {kLeft, "\t\t", ""},        //
      {kLeft, "x\n", "x\n"},      // only spaces and tabs are blanks
      {kBoth, "\t x \t", " x "},  //
      {kBoth, "  x\t", "x"},      //
      {kBoth, "      ", ""},      //
      {kBoth, " \t \t ", " "},    // one blank off each end per pass
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.input) + " op " + std::to_string(row.op));
    std::string text = row.input;
    std::string& result = row.op == kRight  ? TrimRight(text)
                          : row.op == kLeft ? TrimLeft(text)
                                            : Trim(text);
    EXPECT_EQ(&result, &text); // trimmed in place, argument returned
    EXPECT_EQ(text, row.expected);
  }
}

} // namespace
} // namespace zelfs
