/*
 * Checks the literal builder twice, first by its exact text and then by evaluating it in a real
 * query through the parser. The name check runs over accepted and refused samples.
 */
#include "foundation/xml/xpath_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/xml/xml_parser.h"

namespace {

TEST(XPathTextTest, StringLiteralQuotesEveryValueExactly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"5.1", "'5.1'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"a'b\"c", "concat('a',\"'\",'b\"c')"},
      {"'\"", "concat(\"'\",'\"')"},
      {"x''\"y'", "concat('x',\"''\",'\"y',\"'\")"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(literal, XPathStringLiteral(value)) << value;

  // Whatever the value, the literal evaluates to exactly that value.
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r/>"));
  for (const auto& [value, literal] : cases) {
    // The hand-written literal stands on the left and the built one on the right, so the predicate
    // selects r only if both evaluate to the same string.
    const std::string query = "/r[" + literal + "=" + XPathStringLiteral(value) + "]";
    EXPECT_TRUE(parser.nodeExistsXQuery(query)) << query;
    // One added character must break the match, which shows that the predicate really compares.
    EXPECT_FALSE(parser.nodeExistsXQuery("/r[" + literal + "=" + XPathStringLiteral(value + "x") + "]"))
        << value;
  }
}

TEST(XPathTextTest, XmlNames) {
  for (const char* name : {"a", "sapCode", "context_guid", "feature-entry", "x1", "_a", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_TRUE(IsXmlName(name)) << name;
  }
  for (const char* name : {"", "1a", "a b", "a:b", "a/b", "a[1]", "*", "a'", "-a"}) {
    EXPECT_FALSE(IsXmlName(name)) << name;
  }
  // The explicit length keeps the NUL inside the string; built from the pointer alone it would be
  // just "a", a valid name.
  EXPECT_FALSE(IsXmlName(std::string("a\0b", 3)));
}

}  // namespace
