/*
 * Tests the property-list reader and writer through their public functions. Read and Plist carry
 * the common work: Plist wraps a body in the usual declaration, document type and root, and Read
 * parses text that is expected to be valid. One test writes every kind of value and reads it back,
 * two read hand-written lists, and the last feeds broken input and checks that each failure gives
 * a reason.
 */
#include "platform/bundle/plist_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// The starting value shows up in later checks if the parse fails, since EXPECT_TRUE records the
// failure but does not stop the test.
PlistValue Read(const std::string& text) {
  PlistValue value = PlistValue::String("unread");
  std::string error;
  EXPECT_TRUE(ReadPropertyList(text, value, error)) << error << "\n" << text;
  return value;
}

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
         body + "</plist>";
}

TEST(PlistIoTest, EveryTypeRoundTrips) {
  PlistValue nested = PlistValue::Dict();
  nested.set("empty", PlistValue::String(""));
  PlistValue root = PlistValue::Dict();
  // The text mixes the characters XML must escape with a two-byte and a three-byte UTF-8 sequence.
  root.set("string", PlistValue::String("a & <b> \"c\" 'd' \xC3\xA9\xE2\x82\xAC"));
  // The smallest 64-bit value is written as a subtraction because the literal 9223372036854775808
  // does not fit a long long before the minus applies.
  root.set("integer", PlistValue::Integer(-9223372036854775807LL - 1));
  root.set("big", PlistValue::Integer(9223372036854775807LL));
  // 0.1 has no exact binary form, so the final comparison holds only if the writer emits enough
  // digits to restore the same double.
  root.set("real", PlistValue::Real(0.1));
  root.set("true", PlistValue::Boolean(true));
  root.set("false", PlistValue::Boolean(false));
  root.set("data", PlistValue::Data({0, 1, 2, 0xfe, 0xff}));
  // 86399 seconds is one less than a day, giving 23:59:59 on a leap day.
  root.set("date", PlistValue::Date(std::chrono::sys_days(std::chrono::year(2024) / 2 / 29) +
                                    std::chrono::seconds(86399)));
  root.set("array", PlistValue::Array({PlistValue::Integer(1), PlistValue::Array(), nested}));
  root.set("dict", PlistValue::Dict());

  const std::string text = WritePropertyList(root);
  EXPECT_NE(std::string::npos, text.find("<date>2024-02-29T23:59:59Z</date>")) << text;
  EXPECT_NE(std::string::npos, text.find("<data>AAEC/v8=</data>")) << text;
  EXPECT_EQ(root, Read(text));
}

TEST(PlistIoTest, ReadsTheDiskImageToolsInfoShape) {
  const PlistValue value = Read(Plist(R"(
    <dict>
      <key>framework</key><string>1.0</string>
      <key>images</key>
      <array>
        <dict>
          <key>image-path</key><string>/tmp/Install.dmg</string>
          <key>system-entities</key>
          <array>
            <dict><key>dev-entry</key><string>/dev/zov0</string></dict>
            <dict>
              <key>dev-entry</key><string>/dev/zov0s1</string>
              <key>mount-point</key><string>/Volumes/Install</string>
            </dict>
          </array>
        </dict>
      </array>
    </dict>)"));
  const PlistValue* images = value.find("images");
  // find returns null for an absent key, so the test has to stop here before the pointer is used.
  ASSERT_NE(nullptr, images);
  ASSERT_EQ(1u, images->array()->size());
  const PlistValue& image = images->array()->front();
  EXPECT_EQ("/tmp/Install.dmg", image.stringFor("image-path"));
  const PlistArray& entities = *image.find("system-entities")->array();
  ASSERT_EQ(2u, entities.size());
  // The first entity has no mount point, and stringFor answers with empty text, so a caller can
  // scan the entities without checking for the key.
  EXPECT_EQ("", entities[0].stringFor("mount-point"));
  EXPECT_EQ("/Volumes/Install", entities[1].stringFor("mount-point"));
}

TEST(PlistIoTest, AcceptsWhatWritersCommonlyProduce) {
  // Covers a comment between members, wrapped Base64, blanks and a plus sign around numbers, CDATA
  // joined to plain text, a self-closed string and a repeated key, whose last value must replace
  // the first even though the types differ.
  const PlistValue value = Read(Plist(
      "<dict><!-- note --><key>d</key><data>\n\tAAEC\n\t/v8=\n</data>"
      "<key>n</key><integer> +42 </integer><key>r</key><real>-1.5e3</real>"
      "<key>s</key><string><![CDATA[<raw>]]> &amp; more</string><key>e</key><string/>"
      "<key>d</key><string>later wins</string></dict>"));
  EXPECT_EQ("later wins", value.stringFor("d"));
  EXPECT_EQ(42, value.find("n")->integer());
  EXPECT_EQ(-1500.0, value.find("r")->real());
  EXPECT_EQ("<raw> & more", value.stringFor("s"));
  EXPECT_EQ("", value.stringFor("e"));
  EXPECT_EQ(nullptr, value.find("missing"));
}

TEST(PlistIoTest, MalformedListsFailWithAReason) {
  // Each body goes into an otherwise valid document. 9223372036854775808 is one above the largest
  // 64-bit integer, "AAE" is one digit short of a group, and 30 February has the right shape but
  // is no real day.
  const std::vector<std::string> bodies = {
      "",
      "<dict><key>a</key></dict>",
      "<dict><string>no key</string></dict>",
      "<dict><key>a</key><string>x</string>stray</dict>",
      "<array><unknown/></array>",
      "<integer>12x</integer>",
      "<integer>9223372036854775808</integer>",
      "<integer></integer>",
      "<integer>0x10</integer>",
      "<real>abc</real>",
      "<data>!!!!</data>",
      "<data>AAE</data>",
      "<data>A=AA</data>",
      "<date>2024-02-30T00:00:00Z</date>",
      "<date>2024-01-01 00:00:00</date>",
      "<true>x</true>",
      "<string><b>markup</b></string>",
      "<string>a</string><string>b</string>",
  };
  for (const std::string& body : bodies) {
    // A recognizable starting value proves that a failed read does not touch the output.
    PlistValue value = PlistValue::String("unchanged");
    std::string error;
    EXPECT_FALSE(ReadPropertyList(Plist(body), value, error)) << body;
    EXPECT_FALSE(error.empty()) << body;
    EXPECT_EQ("unchanged", *value.string()) << body;
  }
  std::string deep;
  // 200 nested arrays go past the reader's limit of 128.
  for (int i = 0; i < 200; ++i) deep = "<array>" + deep + "</array>";
  deep = Plist(deep);
  // These fail at different stages: the binary prefix before any XML parsing, the bare dict for
  // its root name, the cut-off tag in libxml2, the undeclared entity, and the nesting limit.
  for (const std::string& text :
       {std::string("bplist00\x01\x02", 10), std::string("<dict/>"), std::string("<plist"),
        Plist("<dict><key>a</key><string>&x;</string></dict>"), deep}) {
    PlistValue value;
    std::string error;
    EXPECT_FALSE(ReadPropertyList(text, value, error)) << text.substr(0, 40);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace platform
