/*
 * Turns the XML form of a property list into a PlistValue tree. ReadPropertyList has libxml2 build
 * the document, then PlistParser walks it: Parse finds the single value under the root, and
 * ParseValue picks a routine by element name, with ParseDict and ParseArray calling it again for
 * their members. Each step returns false on the first problem, with the reason left in error_, and
 * callers pass that straight up. Results are built in locals and handed over when complete, so a
 * failure at any depth leaves the caller's value alone.
 */
#include <charconv>
#include <cstdio>

#include "platform/bundle/libxml_reader.h"
#include "platform/bundle/plist_base64.h"
#include "platform/bundle/plist_io.h"

namespace platform {
namespace {

// Property lists nest a few levels; the limit keeps a hostile one from exhausting the stack.
constexpr int kMaxDepth = 128;

// Empty text counts as blank too.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Name(const xmlNode* node) { return XmlText(node->name); }

// The whole text, blanks around it and one leading '+' allowed, as one number.
template <typename Number>
bool ParseWholeNumber(const std::string& text, Number& number) {
  // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. It also
  // stops quietly at the first character it cannot use: "12x" yields 12 with the end at "x", which
  // the comparison below turns into a failure. Overflow is reported through status.
  std::string_view digits = TrimBlanks(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return !digits.empty() && status == std::errc() && end == digits.data() + digits.size();
}

class PlistParser {
 public:
  // The root must not be null; ReadXmlDocument assures that by refusing a document without a root
  // element.
  bool Parse(xmlNode* root, PlistValue& value) {
    if (Name(root) != "plist") return Fail("root element is <" + Name(root) + ">, not <plist>");
    xmlNode* only = nullptr;
    for (xmlNode* child = root->children; child != nullptr; child = child->next) {
      if (!SkippableOrElement(child)) return false;
      if (child->type != XML_ELEMENT_NODE) continue;
      if (only != nullptr) return Fail("<plist> holds more than one value");
      only = child;
    }
    if (only == nullptr) return Fail("<plist> holds no value");
    return ParseValue(only, value, 0);
  }

  const std::string& error() const { return error_; }

 private:
  // Returns false so that a caller can report and leave in one statement. A later call overwrites
  // the message.
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Comments, processing instructions and white space may stand between values.
  bool SkippableOrElement(xmlNode* node) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        return true;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        return IsBlank(XmlText(node->content)) || Fail("text outside a value");
      default:
        // An entity reference left in the tree ends up here, so it is refused and not silently
        // skipped.
        return Fail("unexpected node in a container");
    }
  }

  // The text of a leaf element; an element child is an error.
  bool LeafText(xmlNode* node, std::string& text) {
    text.clear();
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
        // Text is appended because CDATA and comments split it into several nodes: a CDATA section
        // holding "<raw>" followed by " &amp; more" gives "<raw> & more".
        text += XmlText(child->content);
      } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
        return Fail("<" + Name(node) + "> holds markup");
      }
    }
    return true;
  }

  bool ParseValue(xmlNode* node, PlistValue& value, int depth) {
    // The outermost value has depth 0, so 129 nested arrays are read and the 130th is refused. The
    // check comes before any descent, which bounds the recursion of ParseDict and ParseArray.
    if (depth > kMaxDepth) return Fail("values nest too deeply");
    const std::string name = Name(node);
    // Containers must be handled before LeafText below, which would refuse their child elements as
    // markup.
    if (name == "dict") return ParseDict(node, value, depth);
    if (name == "array") return ParseArray(node, value, depth);
    if (name == "true" || name == "false") {
      // Blanks or comments inside the element are tolerated. If LeafText has already set a reason,
      // this message replaces it.
      if (node->children != nullptr && !EmptyLeaf(node)) return Fail("<" + name + "> has content");
      value = PlistValue::Boolean(name == "true");
      return true;
    }
    std::string text;
    if (!LeafText(node, text)) return false;
    if (name == "string") {
      value = PlistValue::String(std::move(text));
      return true;
    }
    if (name == "integer") return ParseInteger(text, value);
    if (name == "real") return ParseReal(text, value);
    if (name == "data") {
      PlistData bytes;
      if (!DecodePlistData(text, bytes)) return Fail("<data> is not Base64");
      value = PlistValue::Data(std::move(bytes));
      return true;
    }
    if (name == "date") return ParseDate(text, value);
    return Fail("unknown element <" + name + ">");
  }

  bool EmptyLeaf(xmlNode* node) {
    std::string text;
    return LeafText(node, text) && IsBlank(text);
  }

  // Children must alternate between key and value, and haveKey records which one is due. For a key
  // "a" followed by a string, the first element sets the flag and the second stores the member and
  // clears it, so two keys in a row fail in ParseValue, where "key" is not a known element.
  bool ParseDict(xmlNode* node, PlistValue& value, int depth) {
    PlistValue dict = PlistValue::Dict();
    std::string key;
    bool haveKey = false;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (!SkippableOrElement(child)) return false;
      if (child->type != XML_ELEMENT_NODE) continue;
      if (!haveKey) {
        if (Name(child) != "key") return Fail("<dict> holds <" + Name(child) + "> where a <key> belongs");
        if (!LeafText(child, key)) return false;
        haveKey = true;
        continue;
      }
      PlistValue member;
      if (!ParseValue(child, member, depth + 1)) return false;
      // The key is moved from here, which is fine because LeafText clears it before the next use.
      // Setting a key again replaces its earlier value.
      dict.set(std::move(key), std::move(member));
      haveKey = false;
    }
    // The flag still being set means the key was not moved away, so its text can go into the
    // message.
    if (haveKey) return Fail("<key>" + key + "</key> has no value");
    value = std::move(dict);
    return true;
  }

  bool ParseArray(xmlNode* node, PlistValue& value, int depth) {
    PlistValue array = PlistValue::Array();
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (!SkippableOrElement(child)) return false;
      if (child->type != XML_ELEMENT_NODE) continue;
      // A fresh item for each element keeps the values independent, and document order becomes
      // array order.
      PlistValue item;
      if (!ParseValue(child, item, depth + 1)) return false;
      array.append(std::move(item));
    }
    value = std::move(array);
    return true;
  }

  bool ParseInteger(const std::string& text, PlistValue& value) {
    // The type of this variable sets the accepted range: from_chars reports anything beyond 64
    // bits as out of range.
    int64_t number = 0;
    if (!ParseWholeNumber(text, number)) {
      return Fail("<integer> is not a 64-bit decimal number: " + text);
    }
    value = PlistValue::Integer(number);
    return true;
  }

  bool ParseReal(const std::string& text, PlistValue& value) {
    double number = 0;
    if (!ParseWholeNumber(text, number)) return Fail("<real> is not a number: " + text);
    value = PlistValue::Real(number);
    return true;
  }

  bool ParseDate(const std::string& text, PlistValue& value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    const std::string_view trimmed = TrimBlanks(text);
    // The length check is needed because %2d also accepts a single digit, and because sscanf
    // ignores whatever follows its last conversion. The seventh conversion captures the closing
    // letter, so "2024-01-01 00:00:00" fails already with 19 characters.
    if (trimmed.size() != 20 ||
        std::sscanf(std::string(trimmed).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day,
                    &hour, &minute, &second, &tail) != 7 ||
        tail != 'Z') {
      return Fail("<date> is not YYYY-MM-DDTHH:MM:SSZ: " + text);
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // ok() rejects days such as 30 February. The lower bounds matter because a two-character field
    // can read as "-1". A second of 60 is accepted for leap seconds and carries over in the sum
    // below: 23:59:60 becomes midnight of the next day.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60 || hour < 0 || minute < 0 ||
        second < 0) {
      return Fail("<date> is out of range: " + text);
    }
    value = PlistValue::Date(std::chrono::sys_days(date) + std::chrono::hours(hour) +
                             std::chrono::minutes(minute) + std::chrono::seconds(second));
    return true;
  }

  std::string error_;
};

}  // namespace

bool ReadPropertyList(std::string_view bytes, PlistValue& value, std::string& error) {
  // Checked before parsing so that the caller gets this reason and not a general XML error. substr
  // copes with input shorter than six bytes.
  if (bytes.substr(0, 6) == "bplist") {
    error = "binary property lists are not read";
    return false;
  }
  // The document owns the nodes the parser walks and must outlive Parse; the parsed values hold
  // their own copies of the text.
  XmlDocPtr doc = ReadXmlDocument(bytes, false, error);
  if (doc == nullptr) return false;
  PlistParser parser;
  PlistValue parsed;
  if (!parser.Parse(xmlDocGetRootElement(doc.get()), parsed)) {
    error = parser.error();
    return false;
  }
  value = std::move(parsed);
  return true;
}

bool ReadPropertyListFile(const std::string& path, PlistValue& value, std::string& error) {
  std::string bytes;
  if (!ReadXmlFileBytes(path, bytes, error)) {
    // The path is added to reading failures alone; a parse error from the call below comes back
    // without it.
    error = path + ": " + error;
    return false;
  }
  return ReadPropertyList(bytes, value, error);
}

}  // namespace platform
