/*
 * Tests string conversion, number parsing and formatting, UUIDs, error texts and the free text
 * helpers, mostly through tables of input and expected result. Several outputs start with old
 * content to show whether a call replaces it. One test changes the process locale through
 * CommaLocale, whose destructor sets it back to "C" because other tests compare against the
 * locale-dependent printf.
 */
#include "foundation/text/string_utils.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>

// POSIX leaves this declaration to the program; RunProgram hands it on so that the child gets the
// same environment.
extern char** environ;

namespace {

TEST(StringUtilsConversionTest, CopiesBytesUnchanged) {
  // The literal is split before "e" because a hex escape takes as many hex digits as follow, and
  // "\x9Fe" would be read as one value.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
  std::string out = "old";
  EXPECT_TRUE(StringUtils::utilConvertToUTF8(text, out));
  EXPECT_EQ(out, text);
  EXPECT_TRUE(StringUtils::utilConvertFromUTF8(text, out));
  EXPECT_EQ(out, text);
  EXPECT_EQ(ToUTF8(text), text);
  EXPECT_EQ(FromUTF8(text), text);
}

TEST(StringUtilsNumberTest, ParsesSignedLikeAtoi) {
  struct Case {
    const char* text;
    int64_t asInt;
    int64_t asInt64;
  };
  // Text beyond 32 bits separates the two result columns: "2147483648" saturates to 2147483647 as
  // an int but is kept as an int64. "- 5" gives 0 since a digit must follow the sign directly. The
  // minimum is written as -2147483647 - 1 because 2147483648 does not fit an int.
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"42", 42, 42},
      {" \t\n42xyz", 42, 42},
      {"+7", 7, 7},
      {"-15", -15, -15},
      {"- 5", 0, 0},
      {"1.9", 1, 1},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483647, 2147483648LL},
      {"-2147483648", -2147483647 - 1, -2147483648LL},
      {"-2147483649", -2147483647 - 1, -2147483649LL},
      {"9223372036854775807", 2147483647, std::numeric_limits<int64_t>::max()},
      {"99999999999999999999", 2147483647, std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", -2147483647 - 1, std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringUtils::utilStringToInt(c.text), c.asInt);
    EXPECT_EQ(StringUtils::utilUTF8StringToInt(c.text), c.asInt);
    EXPECT_EQ(StringUtils::utilStringToInt64(c.text), c.asInt64);
  }
}

TEST(StringUtilsNumberTest, ParsesUnsignedLikeStreamExtraction) {
  // Two rows reach the maximum in different ways: "-1" is negated modulo 2^64, while the twenty
  // nines overflow and saturate. In " 0x1F" the blank hides the prefix, so decimal reading takes
  // the 0 and stops at "x".
  const std::pair<const char*, uint64_t> cases[] = {
      {"", 0},
      {"10", 10},
      {"0x1F", 31},
      {"0X10", 16},
      {"0xffffffffffffffff", std::numeric_limits<uint64_t>::max()},
      {"0x", 0},
      {"0xZZ", 0},
      {"  12abc", 12},
      {"+5", 5},
      {"-1", std::numeric_limits<uint64_t>::max()},
      {"abc", 0},
      {" 0x1F", 0},  // the hexadecimal prefix counts only at the very start
      {"99999999999999999999", std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StringUtils::utilStringToULong(text), expected);
  }
}

TEST(StringUtilsNumberTest, FormatsNumbers) {
  std::string text;
  EXPECT_TRUE(StringUtils::utilIntToString(-2147483647 - 1, text));
  EXPECT_EQ(text, "-2147483648");
  EXPECT_TRUE(StringUtils::utilInt64ToString(std::numeric_limits<int64_t>::min(), text));
  EXPECT_EQ(text, "-9223372036854775808");
  EXPECT_EQ(IntToString(1234567), "1234567");
  EXPECT_EQ(IntToUTF8String(-3), "-3");
  EXPECT_EQ(LongToString(9876543210LL), "9876543210");

  // Negative zero keeps its sign, and 1e-7 rounds away to zero at six decimals.
  const std::pair<double, const char*> doubles[] = {
      {0.0, "0.000000"},    {-0.0, "-0.000000"}, {1.5, "1.500000"},
      {-2.25, "-2.250000"}, {1e-7, "0.000000"},  {1234567.125, "1234567.125000"},
      {1e20, "100000000000000000000.000000"},
  };
  for (const auto& [value, expected] : doubles) {
    EXPECT_TRUE(StringUtils::utilDoubleToString(text, value));
    EXPECT_EQ(text, expected);
  }
  // The same digits as "%f" in the C locale, rounding and the largest value included.
  for (double value : {0.1, 2.0 / 3.0, 0.0000005, 1e-300, 123456.0000005, -9.9999995,
                       std::numeric_limits<double>::max()}) {
    // The largest double has 309 digits before the point; with the point, six decimals and the NUL
    // that makes 317 bytes.
    char printed[400];
    // snprintf follows the process locale, so this comparison holds only while the "C" locale is
    // in effect.
    std::snprintf(printed, sizeof printed, "%f", value);
    StringUtils::utilDoubleToString(text, value);
    EXPECT_EQ(text, printed);
  }
}

// Runs a program with an argument vector and waits for it; true when it exits with 0.
bool RunProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  // These pointers lead into `arguments`, a by-value copy that lives until the function returns.
  // The list must end with a null pointer, as for the exec functions.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so the call is repeated for EINTR.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes a German locale, whose decimal separator is a comma, the process locale: an installed
// one, else one compiled into a temporary folder. False when neither is possible.
class CommaLocale {
 public:
  // Runs on the skip path as well, so a failed Switch also ends in the "C" locale and without its
  // temporary folder.
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool Switch() {
    if (Use("de_DE.UTF-8")) return true;
    // localedef compiles from this source file, so without it there is no point in creating a
    // folder.
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return false;
    std::string pattern = (std::filesystem::temp_directory_path() / "zov-locale-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, which is why `pattern` is a mutable string
    // and holds the real path afterwards. `folder_` is set only once the folder exists, so the
    // destructor has nothing to remove before that.
    if (mkdtemp(pattern.data()) == nullptr) return false;
    folder_ = pattern;
    const std::string localePath = (folder_ / "de_DE.UTF-8").string();
    if (!RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", localePath})) return false;
    // glibc looks for compiled locales in LOCPATH, so it must be set before the second attempt.
    // The compiled locale was stored there under the very name that Use asks for.
    setenv("LOCPATH", folder_.c_str(), 1);
    return Use("de_DE.UTF-8");
  }

 private:
  // The C locale only, as a GTK program sets it.
  static bool Use(const char* name) {
    // Loading the locale is not enough: the test proves something only when the decimal point
    // really is a comma.
    return std::setlocale(LC_ALL, name) != nullptr &&
           std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  }

  std::filesystem::path folder_;
};

TEST(StringUtilsNumberTest, IgnoresProcessLocale) {
  CommaLocale locale;
  if (!locale.Switch()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  char printed[32];
  // Guards the test itself: if printf still wrote a point, the checks below would pass without
  // proving anything.
  std::snprintf(printed, sizeof printed, "%f", 1.5);
  ASSERT_STREQ(printed, "1,500000");  // the locale is in effect

  std::string text;
  StringUtils::utilDoubleToString(text, 1234567.5);
  EXPECT_EQ(text, "1234567.500000");
  StringUtils::utilInt64ToString(1234567, text);
  EXPECT_EQ(text, "1234567");
  EXPECT_EQ(IntToString(-1234567), "-1234567");
  EXPECT_EQ(StringUtils::utilStringToInt(" 1234567"), 1234567);
  // Parsing stops at the first point, although German uses it to group thousands.
  EXPECT_EQ(StringUtils::utilStringToInt64("1.234.567"), 1);
  EXPECT_EQ(StringUtils::utilStringToULong("1234567"), 1234567u);
  EXPECT_EQ(ToUpperCase("i\xC3\xA4"), "I\xC3\xA4");
}

TEST(StringUtilsGuidTest, MakesDistinctVersion4Uuids) {
  // The fixed 4 is the version digit. The fourth group starts with 8, 9, A or B because the
  // variant sets its top two bits to 10.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string guid;
    ASSERT_TRUE(StringUtils::utilCreateGUID(guid));
    EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
    seen.insert(guid);
  }
  // The set drops duplicates, so 100 entries mean that no two UUIDs were equal.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(StringUtilsErrnoTest, NamesTheErrorNumber) {
  std::string text;
  // Checks the returned reference; the next line checks that the same text is in the argument.
  EXPECT_EQ(StringUtils::utilErrnoToString(text, 2), std::string("Error 2 ") + std::strerror(2));
  EXPECT_EQ(text, std::string("Error 2 ") + std::strerror(2));
  // Set directly before the call, since any library call in between could change errno.
  errno = EACCES;
  StringUtils::utilErrnoToString(text);
  EXPECT_EQ(text, "Error " + std::to_string(EACCES) + " " + std::strerror(EACCES));
  StringUtils::utilErrnoToString(text, 99999);
  // The wording for an unknown number is up to the C library, so only the start is compared.
  EXPECT_EQ(text.rfind("Error 99999 ", 0), 0u) << text;
}

TEST(StringUtilsTextTest, ReplacesWithoutSearchingReplacedText) {
  // In "aaa" the replacement contains the search text; six letters come out because the search
  // goes on behind each inserted "aa".
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abab", "ab", "", ""},
      {"xyz", "q", "r", "xyz"},
      {"abc", "", "r", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& [text, search, replacement, expected] : cases) {
    std::string changed = text;
    ReplaceAllOccurrences(changed, search, replacement);
    EXPECT_EQ(changed, expected) << text << " / " << search;
  }
}

TEST(StringUtilsTextTest, SplitsKeepingEmptyPieces) {
  std::vector<std::string> pieces = {"stale"};
  EXPECT_EQ(SplitString(pieces, "", ","), 0u);
  EXPECT_TRUE(pieces.empty());
  // Three separators make four pieces, including the empty one after the last comma.
  EXPECT_EQ(SplitString(pieces, "a,,b,", ","), 4u);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(SplitString(pieces, "whole", ","), 1u);
  EXPECT_EQ(pieces, (std::vector<std::string>{"whole"}));
  EXPECT_EQ(SplitString(pieces, "a::::b", "::"), 3u);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitString(pieces, "abc", ""), 1u);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc"}));

  // Joining with the same separator restores the text split above, which works only because empty
  // pieces are kept.
  EXPECT_EQ(JoinStrings({"a", "", "b", ""}, ","), "a,,b,");
  EXPECT_EQ(JoinStrings({}, ","), "");
  EXPECT_EQ(JoinStrings({"one"}, ", "), "one");
}

TEST(StringUtilsTextTest, ChangesCaseOfAsciiOnly) {
  // The last two bytes are an upper-case A with umlaut, which stays as it is because neither byte
  // is an ASCII letter.
  EXPECT_EQ(ToLowerCase("MiXeD 123 \xC3\x84"), "mixed 123 \xC3\x84");
  EXPECT_EQ(ToUpperCase("MiXeD 123 \xC3\xA4"), "MIXED 123 \xC3\xA4");
}

TEST(StringUtilsTextTest, ParsesQueryString) {
  std::map<std::string, std::string> parameters = {{"kept", "1"}};
  EXPECT_FALSE(ParseQueryString("", parameters));
  // Without a "?" the call still succeeds and leaves the map alone.
  EXPECT_TRUE(ParseQueryString("https://host/path", parameters));
  EXPECT_EQ(parameters.size(), 1u);

  // A later "a" overwrites the earlier one, "flag" is skipped for lack of "=", the value of "b"
  // ends at its second "=", and an empty key or value is stored like any other.
  EXPECT_TRUE(ParseQueryString("https://host/p?a=1&flag&b=x=y&a=2&c=%20&=e&d=", parameters));
  const std::map<std::string, std::string> expected = {
      {"kept", "1"}, {"a", "2"}, {"b", "x"}, {"c", "%20"}, {"", "e"}, {"d", ""}};
  EXPECT_EQ(parameters, expected);
}

TEST(StringUtilsTextTest, PrependsKeyNumbers) {
  std::string list;
  PrependKeyNumberToList("a", 3, list);
  EXPECT_EQ(list, "a:3");
  PrependKeyNumberToList("b", -7, list);
  // The newest pair stands first, and a negative number keeps its sign.
  EXPECT_EQ(list, "b:-7,a:3");
}

}  // namespace
