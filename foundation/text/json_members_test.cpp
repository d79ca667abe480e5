/*
 * Checks the JSON helpers on short literal texts: what parses, which member a name finds, how each
 * kind of value reads as text and how a value is written. Parsed turns a literal into a value and
 * records a failure when it does not parse.
 */
#include "foundation/text/json_members.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using json_members::FindMember;
using json_members::MemberText;
using json_members::ParseJson;

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

TEST(JsonMembersTest, ParsesOneValueAndRefusesTheRest) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":"b"})", true},
      {"  [1, 2]\n", true},
      {"5", true},
      {"", false},
      {"not json", false},
      {R"({"a":)", false},
      {R"({"a":"b"} trailing)", false},
      {std::string(100000, '[') + std::string(100000, ']'), false},
  };
  // The 100000 nested arrays go beyond the reader's depth limit; the exception this raises must
  // come back from ParseJson as false.
  for (const auto& [text, parses] : cases) {
    Json::Value value;
    EXPECT_EQ(parses, ParseJson(text, value)) << text.substr(0, 40);
  }
}

TEST(JsonMembersTest, MemberNamesMatchIgnoringAsciiCaseExactFirst) {
  const Json::Value object = Parsed(R"({"userName":"a","Mode":"x","mode":"y","\u00c4b":"z"})");
  EXPECT_EQ("a", MemberText(object, "USERNAME"));
  EXPECT_EQ("a", MemberText(object, "username"));
  EXPECT_EQ("y", MemberText(object, "mode"));
  EXPECT_EQ("x", MemberText(object, "Mode"));
  // Only ASCII letters fold.
  EXPECT_EQ(nullptr, FindMember(object,
                                "\xC3\xA4"
                                "b"));
  // The beginning of a name is no match.
  EXPECT_EQ(nullptr, FindMember(object, "user"));
  // An array has no members, so "0" does not work as an index.
  EXPECT_EQ(nullptr, FindMember(Parsed("[1]"), "0"));
}

TEST(JsonMembersTest, MembersReadAsTexts) {
  const Json::Value object = Parsed(
      R"({"s":"text","i":42,"n":-7,"d":1.5,"t":true,"f":false,"z":null,"o":{"a":1},"l":[1]})");
  const std::pair<const char*, const char*> cases[] = {
      {"s", "text"},  {"i", "42"}, {"n", "-7"}, {"d", "1.5"}, {"t", "true"},
      {"f", "false"}, {"z", ""},   {"o", ""},   {"l", ""},    {"missing", ""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(text, MemberText(object, name)) << name;
  EXPECT_EQ("", MemberText(Parsed(R"("just a string")"), "s"));
}

TEST(JsonMembersTest, WritesCompactWithoutLineFeed) {
  Json::Value object(Json::objectValue);
  object["b"] = "two words";
  object["a"] = true;
  // Appending to a member that does not exist yet makes it an array.
  object["list"].append("x");
  // JsonCpp keeps members sorted by name, so "a" is written first although "b" was set first.
  EXPECT_EQ(R"({"a":true,"b":"two words","list":["x"]})", json_members::WriteCompactJson(object));
}

}  // namespace
