/*
 * Tests the parser through its public methods, mostly with small documents given as strings. Many
 * cases build or edit a tree, serialise it and load the result into a second parser, so they check
 * what another reader would see and not just the tree in memory. Output variables are often preset
 * to a marker such as "unchanged" or -1, which shows whether a failing call wrote to them. File
 * cases work in a temporary folder, and log cases use a fixture that records the messages.
 */
#include "foundation/xml/xml_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/logging/logger.h"
#include "tests/support/recording_log_target.h"

namespace {

using testing_support::RecordingLogTarget;

// A private folder for one test, removed with its contents when the object goes out of scope.
// Objects that still need the files must not outlive it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/xml_parser_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller loads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A failed lookup marks the test as failed, prints the query and returns an empty string, so the
// caller's own comparison still runs.
std::string ValueOf(XMLParser& parser, const std::string& query) {
  std::string value;
  EXPECT_TRUE(parser.stringValueForXQuery(query, value)) << query;
  return value;
}

// Registers a recording log target around each test. The registry is given the address of a
// member, so TearDown has to remove it before the fixture is destroyed.
class XMLParserLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  RecordingLogTarget target_{"XMLParserTest"};
  tarvo::Logger logger_{"XMLParserTest"};
};

TEST(XMLParserTest, TextSetIntoNodesRoundTripsUnchanged) {
  // Each value holds something that escaping, parsing or pretty-printing could alter: markup
  // characters, text that is already escaped, multi-byte UTF-8, outer spaces or line breaks. For
  // example, "&lt;" must come back as those four characters and not as "<".
  const std::vector<std::string> values = {
      "&<>\"'",
      "p@ss&amp;word<!--x-->]]>",
      "<a>not markup</a>",
      "&lt;already escaped&gt; &#65; &unknown;",
      "Zelvo Orvane \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC",
      "  leading and trailing  ",
      "line1\nline2\ttab",
  };
  for (const std::string& value : values) {
    XMLParser builder;
    ASSERT_TRUE(builder.initWithXMLString("<root/>"));
    XMLNodeRef root = nullptr;
    ASSERT_TRUE(builder.getRootNode(root));
    XMLNodeRef child = nullptr;
    ASSERT_TRUE(builder.addChildToNode("value", value, root, child));
    // Attributes are the harder case for the value with a newline and a tab: an XML parser turns
    // raw ones into spaces, so they survive only if written as character references.
    ASSERT_TRUE(builder.addAttributeToNode(child, "attr", value));
    std::string text;
    ASSERT_TRUE(builder.getXMLString(text));

    XMLParser reader;
    ASSERT_TRUE(reader.initWithXMLString(text)) << text;
    EXPECT_EQ(value, ValueOf(reader, "/root/value")) << text;
    EXPECT_EQ(value, ValueOf(reader, "/root/value/@attr")) << text;
    // The root must still have one named child, so no value has broken out of its element and
    // become a sibling.
    EXPECT_EQ(1u, reader.getMapFromNode(reader.getNodeForXQuery("/root")).size()) << text;
  }
}

TEST(XMLParserTest, MalformedOrUnsafeDocumentsFailCleanly) {
  std::string nested;
  // Five thousand start tags without an end tag: the load has to fail without exhausting the
  // stack.
  for (int i = 0; i < 5000; ++i) nested += "<a>";
  // The explicit length 8 keeps the zero byte inside the string, which would otherwise end at
  // "<a>". The last four entries declare entities and are refused for that, not for their size:
  // the nested one would expand to only 8 x 8 copies of "ha", 128 characters.
  const std::vector<std::string> documents = {
      "",
      "   ",
      "<",
      "<a>",
      "<a></b>",
      "plain text",
      "<a/><b/>",
      "<a x='1' x='2'/>",
      "<a>&undefined;</a>",
      "<a>\xFF\xFE</a>",
      std::string("<a>\0</a>", 8),
      nested,
      "<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM 'http://host.invalid/x.dtd'> %p;]><a/>",
      "<!DOCTYPE a [<!ENTITY l0 'ha'><!ENTITY l1 '&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;'>"
      "<!ENTITY l2 '&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;'>]><a>&l2;</a>",
  };
  for (const std::string& document : documents) {
    XMLParser parser;
    EXPECT_FALSE(parser.initWithXMLString(document)) << document.substr(0, 60);
    EXPECT_FALSE(parser.isInitialized());
    // The failed load must leave the parser in the empty state, where queries fail and do not
    // touch their output.
    std::string value = "unchanged";
    EXPECT_FALSE(parser.stringValueForXQuery("/a", value));
    EXPECT_EQ("unchanged", value);
  }
}

TEST(XMLParserTest, ExternalDtdIsNeitherLoadedNorRequired) {
  XMLParser parser;
  // A DOCTYPE that only names an external DTD is accepted, unlike one that declares entities. The
  // .invalid domain is reserved and never resolves, so a parser that needed the DTD could not
  // succeed here.
  ASSERT_TRUE(parser.initWithXMLString(
      "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://host.invalid/p.dtd\">"
      "<plist><string>v</string></plist>"));
  EXPECT_EQ("v", ValueOf(parser, "/plist/string"));
}

TEST(XMLParserTest, SecondLoadFailsAndKeepsTheFirstDocument) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<a>1</a>"));
  EXPECT_FALSE(parser.initWithXMLString("<b>2</b>"));
  TempFolder folder;
  WriteFile(folder.File("x.xml"), "<c>3</c>");
  EXPECT_FALSE(parser.initWithXMLPath(folder.File("x.xml")));
  // Still answering from the first document shows that neither refused load replaced it.
  EXPECT_EQ("1", ValueOf(parser, "/a"));
}

TEST(XMLParserTest, LoadsFilesInTheirDeclaredEncoding) {
  TempFolder folder;
  // In ISO-8859-1 the byte E9 is an accented e. After loading, the same letter must read as the
  // two UTF-8 bytes C3 A9.
  WriteFile(folder.File("latin1.xml"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>");
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLPath(folder.File("latin1.xml")));
  EXPECT_EQ("caf\xC3\xA9", ValueOf(parser, "/a"));

  // File("") is the folder's own path with a slash at the end, so this also covers a directory
  // given as a file.
  for (const std::string& missing : {folder.File("none.xml"), folder.File(""), std::string()}) {
    XMLParser other;
    EXPECT_FALSE(other.initWithXMLPath(missing)) << missing;
  }
  WriteFile(folder.File("empty.xml"), "");
  XMLParser empty;
  EXPECT_FALSE(empty.initWithXMLPath(folder.File("empty.xml")));
  // A FIFO without a writer and an endless device neither hang the load nor fill memory.
  ASSERT_EQ(0, mkfifo(folder.File("fifo.xml").c_str(), 0600));
  for (const std::string& special : {folder.File("fifo.xml"), std::string("/dev/zero")}) {
    XMLParser other;
    EXPECT_FALSE(other.initWithXMLPath(special)) << special;
  }
}

TEST(XMLParserTest, QueryMissesAndErrorsLeaveOutputsAlone) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<a><b>1</b><b>2</b></a>"));
  std::string value = "unchanged";
  EXPECT_FALSE(parser.stringValueForXQuery("/a/c", value));
  EXPECT_FALSE(parser.stringValueForXQuery("/a/b[", value));
  // This is a valid expression, but it yields the number 2 and no node to take a string from.
  EXPECT_FALSE(parser.stringValueForXQuery("count(/a/b)", value));
  EXPECT_FALSE(parser.stringValueForXQuery("", value));
  EXPECT_EQ("unchanged", value);

  std::vector<std::string> values = {"kept"};
  // Starting at -1 tells a written 0 from a count that was not touched.
  int32_t count = -1;
  EXPECT_TRUE(parser.stringValueListForXQuery("/a/c", values, &count));
  EXPECT_EQ(0, count);
  EXPECT_TRUE(parser.stringValueListForXQuery("/a/b", values, &count));
  EXPECT_EQ(2, count);
  // New values go after the existing one, and the count of 2 leaves "kept" out.
  EXPECT_EQ((std::vector<std::string>{"kept", "1", "2"}), values);
  count = -1;
  EXPECT_FALSE(parser.stringValueListForXQuery("/a/b[", values, &count));
  // On a bad query the string list leaves the count alone, whereas the node list call further down
  // sets it to 0.
  EXPECT_EQ(-1, count);

  EXPECT_EQ(nullptr, parser.getNodeForXQuery("/a/c"));
  EXPECT_EQ(nullptr, parser.getNodeListForXQuery("/a/c", &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, parser.getNodeListForXQuery("//[", &count));
  EXPECT_EQ(0, count);
  EXPECT_FALSE(parser.nodeExistsXQuery("/a/c"));
  EXPECT_TRUE(parser.nodeExistsXQuery("/a/b"));
}

TEST(XMLParserTest, NodeListsAndIndexBounds) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<a><b>1</b><b>2</b><b>3</b></a>"));
  int32_t count = 0;
  ZDNodeList list = parser.getNodeListForXQuery("/a/b", &count);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(3, count);
  std::string text;
  ASSERT_TRUE(parser.getNodeXMLStringOfNode(parser.getNodeAtIndexFromNodeList(list, 2), text));
  EXPECT_EQ("<b>3</b>", text);
  // One below the first index and one past the last; both give null, as does a null list.
  EXPECT_EQ(nullptr, parser.getNodeAtIndexFromNodeList(list, -1));
  EXPECT_EQ(nullptr, parser.getNodeAtIndexFromNodeList(list, 3));
  EXPECT_EQ(nullptr, parser.getNodeAtIndexFromNodeList(nullptr, 0));
  // Handles from earlier lists stay valid after later queries.
  ZDNodeList again = parser.getNodeListForXQuery("/a", nullptr);
  ASSERT_NE(nullptr, again);
  ASSERT_TRUE(parser.getNodeXMLStringOfNode(parser.getNodeAtIndexFromNodeList(list, 0), text));
  EXPECT_EQ("<b>1</b>", text);
}

TEST(XMLParserTest, NodeMarkupAndFirstChildNotComment) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<r><mixed><!--c--><e k=\"v\">x &amp; y</e></mixed><text>a &lt; b</text><empty/>"
      "<comments><!--1--><!--2--></comments></r>"));
  std::string text;
  ASSERT_TRUE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/mixed"), text));
  EXPECT_EQ("<e k=\"v\">x &amp; y</e>", text);
  ASSERT_TRUE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/text"), text));
  // The first child here is a text node, and its markup is the escaped form, not the plain "a <
  // b".
  EXPECT_EQ("a &lt; b", text);
  text = "unchanged";
  // Three ways to have no usable child: no children at all, only comments, and no node. None of
  // them may write to `text`.
  EXPECT_FALSE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/empty"), text));
  EXPECT_FALSE(parser.getNodeXMLString(parser.getNodeForXQuery("/r/comments"), text));
  EXPECT_FALSE(parser.getNodeXMLString(nullptr, text));
  EXPECT_EQ("unchanged", text);
  ASSERT_TRUE(parser.getNodeXMLStringOfNode(parser.getNodeForXQuery("/r/mixed/e/@k"), text));
  // An attribute's markup is the name with its quoted value, without a leading space.
  EXPECT_EQ("k=\"v\"", text);

  // The markup of one element loads into a second parser whose queries start at it.
  ASSERT_TRUE(parser.getNodeXMLStringOfNode(parser.getNodeForXQuery("/r/mixed/e"), text));
  XMLParser element;
  ASSERT_TRUE(element.initWithXMLString(text));
  EXPECT_EQ("x & y", ValueOf(element, "/e"));
}

TEST(XMLParserTest, Maps) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(
      "<r a=\"1\" b=\"&amp;\"><k>first</k><!--c-->loose text<k>second</k><j>third</j></r>"));
  XMLNodeRef root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  // The second <k> loses to the first, and the comment and the loose text between them add no
  // entry.
  EXPECT_EQ((std::map<std::string, std::string>{{"j", "third"}, {"k", "first"}}),
            parser.getMapFromNode(root));
  // Values are returned decoded, so "&amp;" in the source is a plain "&" in the map.
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "1"}, {"b", "&"}}),
            parser.getAttributeMapFromNode(root));
  EXPECT_EQ((std::map<std::string, std::string>{{"j", "third"}}),
            parser.getMapOfNode(parser.getNodeForXQuery("/r/j")));
  // Text and comment nodes have no name, so no entry can be made for them.
  EXPECT_TRUE(parser.getMapOfNode(parser.getNodeForXQuery("/r/text()")).empty());
  EXPECT_TRUE(parser.getMapOfNode(parser.getNodeForXQuery("/r/comment()")).empty());
  EXPECT_TRUE(parser.getMapFromNode(nullptr).empty());
  EXPECT_TRUE(parser.getAttributeMapFromNode(nullptr).empty());
}

TEST(XMLParserTest, BuildingWithoutADocumentAndMovingNodes) {
  XMLParser parser;
  XMLNodeRef created = nullptr;
  // No document is loaded yet, so the element and the child added to it live in the parser's
  // scratch document. The load that follows must neither disturb them nor pull them in.
  ASSERT_TRUE(parser.createNodeWithNameAndValue("item", "v&1", created));
  XMLNodeRef nested = nullptr;
  ASSERT_TRUE(parser.addChildToNode("inner", "x", created, nested));
  ASSERT_TRUE(parser.initWithXMLString("<doc><left><moved/></left><right/></doc>"));
  std::string text;
  ASSERT_TRUE(parser.getXMLString(text));
  EXPECT_EQ(std::string::npos, text.find("item"));

  ASSERT_TRUE(parser.addChildToNode(created, parser.getNodeForXQuery("/doc/right")));
  ASSERT_TRUE(parser.addChildToNode(parser.getNodeForXQuery("/doc/left/moved"),
                                    parser.getNodeForXQuery("/doc/right")));
  int32_t count = 0;
  EXPECT_NE(nullptr, parser.getNodeListForXQuery("//moved", &count));
  // Exactly one match shows that the node was moved and not copied.
  EXPECT_EQ(1, count);
  // An element's string value joins the text of its descendants: "v&1" from the item and "x" from
  // the inner element give "v&1x".
  EXPECT_EQ("v&1x", ValueOf(parser, "/doc/right/item"));
  EXPECT_EQ("x", ValueOf(parser, "/doc/right/item/inner"));
  EXPECT_TRUE(parser.nodeExistsXQuery("/doc/right/moved"));
  EXPECT_FALSE(parser.nodeExistsXQuery("/doc/left/moved"));

  // A node cannot go under itself or its own descendant, nor can attributes or the document.
  XMLNodeRef right = parser.getNodeForXQuery("/doc/right");
  EXPECT_FALSE(parser.addChildToNode(right, right));
  EXPECT_FALSE(parser.addChildToNode(right, parser.getNodeForXQuery("/doc/right/item/inner")));
  // The query "/" gives the document node itself, which cannot become a child.
  EXPECT_FALSE(parser.addChildToNode(parser.getNodeForXQuery("/"), right));
  EXPECT_FALSE(parser.addChildToNode(nullptr, right));
  EXPECT_FALSE(parser.addChildToNode("a", "b", nullptr));
}

TEST(XMLParserTest, NodesMoveBetweenParsersAndOutliveTheirSource) {
  XMLParser target;
  ASSERT_TRUE(target.initWithXMLString("<eventList/>"));
  {
    // The source parser lives only in this block, so its document is freed before the target is
    // serialised. The moved root must by then belong to the target alone.
    XMLParser source;
    ASSERT_TRUE(source.initWithXMLString(
        "<HostedServicesEvent xmlns:e=\"urn:e\"><e:name>n</e:name></HostedServicesEvent>"));
    XMLNodeRef root = nullptr;
    XMLNodeRef targetRoot = nullptr;
    ASSERT_TRUE(source.getRootNode(root));
    ASSERT_TRUE(target.getRootNode(targetRoot));
    ASSERT_TRUE(target.addChildToNode(root, targetRoot));
  }
  std::string text;
  ASSERT_TRUE(target.getXMLString(text));
  XMLParser reread;
  // The child uses the prefix "e", declared on the moved root. Loading the output again checks
  // that the text is still well formed after the move.
  ASSERT_TRUE(reread.initWithXMLString(text)) << text;
  EXPECT_EQ("n", ValueOf(reread, "/eventList/HostedServicesEvent"));
}

TEST(XMLParserTest, RefusesNamesAndTextThatWouldBreakTheDocument) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r/>"));
  XMLNodeRef root = nullptr;
  ASSERT_TRUE(parser.getRootNode(root));
  // Covers an empty name, a space, an attempt to inject markup, a leading digit, a colon and a
  // slash. Each has to be refused by all three methods that take a name.
  for (const char* name : {"", "a b", "a><script", "1a", "a:b", "a/b"}) {
    XMLNodeRef node = nullptr;
    EXPECT_FALSE(parser.createNodeWithNameAndValue(name, "v", node)) << name;
    EXPECT_FALSE(parser.addChildToNode(name, "v", root)) << name;
    EXPECT_FALSE(parser.addAttributeToNode(root, name, "v")) << name;
  }
  // The character U+0001 is not allowed in XML 1.0 in any form, so escaping cannot help and the
  // call must fail.
  EXPECT_FALSE(parser.addChildToNode("a", std::string("x\x01y"), root));
  // C3 opens a two-byte UTF-8 sequence that is never finished, so the text is not valid UTF-8.
  EXPECT_FALSE(parser.addChildToNode("a", "\xC3", root));
  // The root has no text at this point, so the query finds nothing and the call receives a null
  // node.
  EXPECT_FALSE(parser.addAttributeToNode(parser.getNodeForXQuery("/r/text()"), "a", "v"));
  std::string text;
  ASSERT_TRUE(parser.getXMLString(text));
  XMLParser reread;
  EXPECT_TRUE(reread.initWithXMLString(text));
  // An empty map after the round trip shows that none of the refused calls left an element behind.
  EXPECT_TRUE(reread.getMapFromNode(reread.getNodeForXQuery("/r")).empty());
}

TEST(XMLParserTest, AddingAnExistingAttributeKeepsItsHandle) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString("<r k=\"old\"/>"));
  // Taken before the change: replacing the attribute node instead of its value would leave this
  // handle dangling.
  XMLNodeRef attribute = parser.getNodeForXQuery("/r/@k");
  ASSERT_NE(nullptr, attribute);
  ASSERT_TRUE(parser.addAttributeToNode(parser.getNodeForXQuery("/r"), "k", "new"));
  EXPECT_EQ((std::map<std::string, std::string>{{"k", "new"}}), parser.getMapOfNode(attribute));
}

TEST(XMLParserTest, SavesPrettyUtf8AtomicallyAndReplacesALink) {
  TempFolder folder;
  XMLParser parser;
  EXPECT_FALSE(parser.saveXMLToFile(folder.File("empty.xml"), true));
  // A refused save must not leave an empty file at the path.
  EXPECT_NE(0, access(folder.File("empty.xml").c_str(), F_OK));
  // The declaration says ISO-8859-1 while the bytes are UTF-8. A string is read as UTF-8
  // regardless, and the saved file must declare UTF-8.
  ASSERT_TRUE(parser.initWithXMLString(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><b>caf\xC3\xA9</b></a>"));
  EXPECT_FALSE(parser.saveXMLToFile("", true));

  const std::string victim = folder.File("victim.txt");
  WriteFile(victim, "untouched");
  const std::string path = folder.File("out.xml");
  // The output path starts as a link to another file. Saving has to replace the link itself and
  // leave the file it points to as it was.
  ASSERT_EQ(0, symlink(victim.c_str(), path.c_str()));
  ASSERT_TRUE(parser.saveXMLToFile(path, true));
  EXPECT_EQ("untouched", ReadFile(victim));
  struct stat info {};
  // lstat looks at the path itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(0, lstat(path.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // Fixes the exact layout: a declaration line, two spaces of indentation per level and a final
  // newline.
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>caf\xC3\xA9</b>\n</a>\n",
      ReadFile(path));
}

TEST_F(XMLParserLogTest, EmptyParserLogsTheMissingDocument) {
  XMLParser parser(&logger_);
  std::string value;
  EXPECT_FALSE(parser.stringValueForXQuery("/a", value));
  EXPECT_FALSE(parser.getXMLString(value));
  XMLNodeRef node = nullptr;
  EXPECT_FALSE(parser.getRootNode(node));
  EXPECT_TRUE(target_.Contains("XML Not initialized"));
  EXPECT_TRUE(target_.Contains("Error in stringValueForXQuery for query - /a"));
  EXPECT_TRUE(target_.Contains("Error in getXMLString"));
  EXPECT_TRUE(target_.Contains("Error in getRootNode"));
  // Using an empty parser is reported at debug level only, so a warning from any of the three
  // calls would fail here.
  for (const auto& record : target_.Records()) {
    EXPECT_EQ("XMLParser", record.subTag);
    EXPECT_EQ(tarvo::kLogLevelDebug, record.level);
  }
}

TEST_F(XMLParserLogTest, FailuresNameTheirCause) {
  XMLParser parser(&logger_);
  EXPECT_FALSE(parser.initWithXMLString("<a></b>"));
  EXPECT_TRUE(target_.Contains("Error in initWithXMLString, error description - "
                               "Opening and ending tag mismatch"));
  ASSERT_TRUE(parser.initWithXMLString("<a/>"));
  int32_t count = 0;
  EXPECT_EQ(nullptr, parser.getNodeListForXQuery("/a/c", &count));
  // A valid query without a match stays silent, since no result is an ordinary outcome; only the
  // malformed queries below are logged, with their cause.
  EXPECT_FALSE(target_.Contains("getNodeListForXQuery"));
  EXPECT_EQ(nullptr, parser.getNodeListForXQuery("/a/b[", &count));
  EXPECT_TRUE(target_.Contains(
      "Node Not found in getNodeListForXQuery for query - /a/b[ - err( Invalid expression )"));
  EXPECT_EQ(nullptr, parser.getNodeListForXQuery("/a/f(", &count));
  EXPECT_TRUE(target_.Contains("/a/f( - err( Invalid expression )"));
}

}  // namespace
