/*
 * Runs the signing tool's command in-process against files signed with test certificates, and
 * checks exit statuses and printed lines. The fixture writes an unsigned file and builds the
 * anchor argument; a test then signs a file through the same command and verifies or displays it,
 * so both halves are exercised together. The option tests use no certificates: one compares the
 * parser's fields, the other checks that refused arguments end in the usage status.
 */
#include "tools/codesign/codesign_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_pki.h"
#include "tools/codesign/codesign_options.h"

namespace codesign {
namespace {

using ::testing::ElementsAre;
using testing_support::ScopedTestPki;

struct CommandResult {
  int status;
  std::vector<std::string> lines;
};

// Splits the output at line breaks. The command has to finish before out.str() is called, which
// copies the text written so far. A final line break adds no empty entry, but a blank line in
// between would show up as one.
CommandResult RunCommand(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  CommandResult run{RunCodesignCommand(arguments, out), {}};
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

class CodesignCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    path_ = pki_.folder() + "/tool";
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a command opens the file.
    std::ofstream(path_) << "program";
    anchors_ = "--trust-anchors=" + pki_.pki().trustAnchorFolder;
  }

  // Signs in place and expects no output. ASSERT_EQ returns from this helper only, so the calling
  // test goes on after a failed signing.
  void Sign(const testing_support::TestSigningIdentity& identity, const std::string& path) {
    const CommandResult run = RunCommand({"sign", "--cert", identity.certificate, "--key",
                                          identity.key, "--chain", identity.chain, path});
    ASSERT_EQ(kExitSuccess, run.status) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(run.lines.empty());
  }

  ScopedTestPki pki_;
  std::string path_;
  std::string anchors_;
};

TEST_F(CodesignCommandTest, VerifyPrintsThePlatformToolsVerdicts) {
  Sign(pki_.pki().leaf, path_);
  // One --verbose gives verbosity 1, while the lone -v further down only selects verification and
  // leaves 0.
  const CommandResult valid =
      RunCommand({"--verbose", "--verify", "-R=anchor trusted", anchors_, "--", path_});
  EXPECT_EQ(kExitSuccess, valid.status);
  EXPECT_THAT(valid.lines, ElementsAre(path_ + ": valid on disk",
                                       path_ + ": satisfies its Designated Requirement",
                                       path_ + ": explicit requirement satisfied"));
  // Quiet without verbosity, as the platform tool is.
  EXPECT_THAT(RunCommand({"-v", anchors_, path_}).lines, ElementsAre());

  // Five bytes are fewer than the 16 of a trailer, so the file counts as unsigned.
  const std::string unsigned_ = pki_.folder() + "/plain";
  std::ofstream(unsigned_) << "plain";
  const CommandResult failed =
      RunCommand({"--verbose", "--verify", "-R=anchor trusted", anchors_, unsigned_});
  EXPECT_EQ(kExitFailure, failed.status);
  EXPECT_THAT(failed.lines, ElementsAre(unsigned_ + ": code object is not signed at all"));

  // Signing with an expired certificate succeeds; the date counts when the signature is checked.
  // The new signature has to replace the first, or the valid leaf would still be judged.
  Sign(pki_.pki().expiredLeaf, path_);
  const CommandResult expired =
      RunCommand({"--verbose", "--verify", "-R=anchor trusted", anchors_, path_});
  EXPECT_EQ(kExitFailure, expired.status);
  EXPECT_THAT(expired.lines, ElementsAre(path_ + ": CSSMERR_TP_CERT_EXPIRED"));
}

TEST_F(CodesignCommandTest, DisplayListsAuthoritiesFromLeafToRoot) {
  Sign(pki_.pki().leaf, path_);
  const CommandResult run = RunCommand({"-dvv", anchors_, path_});
  EXPECT_EQ(kExitSuccess, run.status);
  std::vector<std::string> authorities;
  for (const std::string& line : run.lines) {
    if (line.rfind("Authority=", 0) == 0) authorities.push_back(line);
  }
  EXPECT_THAT(authorities,
              ElementsAre(std::string("Authority=") + testing_support::kTestPkiLeafName,
                          std::string("Authority=") + testing_support::kTestPkiIntermediateName,
                          std::string("Authority=") + testing_support::kTestPkiRootName));
  EXPECT_EQ("Executable=" + path_, run.lines.front());
}

TEST_F(CodesignCommandTest, DisplayFailsOnASignatureThatDoesNotVerify) {
  Sign(pki_.pki().leaf, path_);
  // The signed bytes changed after signing: no names of that signer are shown for it.
  {
    // Opening for reading and writing keeps the content. One byte at offset 0 turns "program" into
    // "Program"; length and trailer stay, so the signature is still found but the digest differs.
    // The block closes the file before the command reads it.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.put('P');
  }
  const CommandResult modified = RunCommand({"-dvv", anchors_, path_});
  EXPECT_EQ(kExitFailure, modified.status);
  EXPECT_THAT(modified.lines,
              ElementsAre(path_ + ": invalid signature (code or signature have been modified)"));

  // Signing anew covers the changed byte, which leaves the expired certificate as the reason for
  // failure.
  Sign(pki_.pki().expiredLeaf, path_);
  const CommandResult expired = RunCommand({"-dvv", anchors_, path_});
  EXPECT_EQ(kExitFailure, expired.status);
  EXPECT_THAT(expired.lines, ElementsAre(path_ + ": CSSMERR_TP_CERT_EXPIRED"));
}

TEST_F(CodesignCommandTest, LineBreaksInAPathCannotAddLines) {
  // Printed as it is, this name would add an output line that reads like a signer's name. The line
  // break is expected as "?".
  const std::string path = pki_.folder() + "/x\nAuthority=Zelvo";
  std::ofstream(path) << "program";
  Sign(pki_.pki().leaf, path);
  const CommandResult run = RunCommand({"-dvv", anchors_, path});
  ASSERT_EQ(kExitSuccess, run.status);
  EXPECT_EQ("Executable=" + pki_.folder() + "/x?Authority=Zelvo", run.lines.front());
}

TEST(CodesignOptionsTest, ReadsTheCommandLineAsThePlatformToolDoes) {
  struct Case {
    std::vector<std::string> arguments;
    CodesignAction action;
    int verbosity;
    bool requirement;
  };
  // With -v alone, one v is spent on choosing verification: -vvv gives 3 - 1 = 2, whereas -dvv
  // keeps both. After "--", "-v" is a path.
  const std::vector<Case> cases = {
      {{"-v", "p"}, CodesignAction::kVerify, 0, false},
      {{"-vvv", "p"}, CodesignAction::kVerify, 2, false},
      {{"--verbose", "--verify", "-R=anchor trusted", "p"}, CodesignAction::kVerify, 1, true},
      {{"--verify", "-R", "= anchor trusted ", "p"}, CodesignAction::kVerify, 0, true},
      {{"--verify", "--verbose=4", "p"}, CodesignAction::kVerify, 4, false},
      {{"-dvv", "p"}, CodesignAction::kDisplay, 2, false},
      {{"-d", "--", "-v"}, CodesignAction::kDisplay, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    CodesignOptions options;
    std::string error;
    ASSERT_TRUE(ParseCodesignOptions(c.arguments, options, error)) << error;
    EXPECT_EQ(c.action, options.action);
    EXPECT_EQ(c.verbosity, options.verbosity);
    EXPECT_EQ(c.requirement, options.anchorTrustedRequirement);
  }
}

TEST(CodesignOptionsTest, ArgumentsTheToolDoesNotTakeAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--verify"},
      {"p"},
      {"--verify", "-R=anchor apple", "p"},
      // Without "=" the requirement names a compiled requirement file.
      {"--verify", "--test-requirement=anchor trusted", "p"},
      {"--verify", "-x", "p"},
      {"--verify", "--frobnicate", "p"},
      {"--verify", "--verbose=two", "p"},
      {"--verify", "--trust-anchors"},
      {"sign", "--cert", "c.pem", "p"},
      {"sign", "--cert", "c.pem", "--key", "k.pem"},
      {"sign", "--key", "k.pem", "--cert"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // Parsing refuses each of these lists, so the files they name need not exist.
    EXPECT_EQ(kExitUsage, RunCommand(arguments).status);
  }
}

}  // namespace
}  // namespace codesign
