/*
 * Exercises the parser through its public methods: which arguments it stores, which it refuses and
 * what it logs on the way. Most cases go through one helper that parses a list and returns the
 * filled parser for lookups. The logging case reads its results from a recording target instead.
 */
#include "installer/app/command_line_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/logging/logger.h"
#include "tests/support/recording_log_target.h"

namespace {

// The parser keeps its own string copies, so it stays usable after the argument list is gone. It
// also keeps the logger pointer, so a logger passed in has to outlive the returned parser.
CommandLineParser Parse(std::vector<const char*> args, tarvo::Logger* logger = nullptr) {
  CommandLineParser parser(logger);
  EXPECT_TRUE(parser.parseCommandLine(static_cast<int>(args.size()), args.data()));
  return parser;
}

TEST(CommandLineParserTest, ProgramPathOnlyGivesNoOptions) {
  auto parser = Parse({"/Applications/Install.app/Contents/MacOS/Install"});
  EXPECT_FALSE(parser.hasArgument("/Applications/Install.app/Contents/MacOS/Install"));
  // Filled beforehand to show that a failed lookup leaves the output untouched.
  std::string value = "unchanged";
  EXPECT_FALSE(parser.getArgumentValue("locale", value));
  EXPECT_EQ("unchanged", value);
}

TEST(CommandLineParserTest, ZeroCountFails) {
  CommandLineParser parser;
  EXPECT_FALSE(parser.parseCommandLine(0, nullptr));
}

TEST(CommandLineParserTest, AcceptsAndRejectsArguments) {
  // Only "a", "Locale", "locale" and "pid" are stored. "psn" and "--k" have no "=", "-key=v" and
  // "=v" lack the "--", and "--=x" and "--key=" have an empty half.
  auto parser = Parse({"prog", "-psn_0_12345", "-psn", "psn", "--a=b=c", "--=x", "--key=", "-key=v",
                       "=v", "--Locale=fr_FR", "--locale=fr_FR", "--locale=de_DE", "--pid=42",
                       "--k"});
  std::string value;
  EXPECT_TRUE(parser.getArgumentValue("a", value));
  EXPECT_EQ("b=c", value);
  EXPECT_TRUE(parser.getArgumentValue("locale", value));
  EXPECT_EQ("fr_FR", value);  // the first value wins
  EXPECT_TRUE(parser.getArgumentValue("Locale", value));
  EXPECT_EQ("fr_FR", value);
  EXPECT_TRUE(parser.hasArgument("pid"));
  for (const char* rejected : {"", "key", "-key", "psn", "-psn", "-psn_0_12345", "k", "-k"}) {
    EXPECT_FALSE(parser.hasArgument(rejected)) << rejected;
  }
}

TEST(CommandLineParserTest, LogsRejectionsThroughAttachedLogger) {
  testing_support::RecordingLogTarget target("ParserTest");
  ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target));
  tarvo::Logger logger("ParserTest");
  Parse({"prog", "-psn_1", "psn", "--=x", "-k=v", "--a=1", "--a=2"}, &logger);
  // The registry was given the address of a local, so it is taken out before the test ends.
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);

  // The count includes the program name: "prog" and six arguments.
  EXPECT_TRUE(target.Contains("Number of command line arguments is 7"));
  EXPECT_TRUE(target.Contains("The argument does not contain any \"=\""));
  EXPECT_TRUE(target.Contains("The argument key or value is empty for --=x"));
  EXPECT_TRUE(target.Contains("Every argument should have \"--\""));
  EXPECT_TRUE(target.Contains("The argument a already sepecified"));
  for (const auto& record : target.Records()) EXPECT_EQ("CommandLineParser", record.subTag);
  int errors = 0;
  // Each comparison adds 0 or 1. The four errors come from "psn", "--=x", "-k=v" and the repeated
  // "--a=2".
  for (const auto& record : target.Records()) errors += record.level == tarvo::kLogLevelError;
  EXPECT_EQ(4, errors);  // -psn is skipped silently
}

}  // namespace
