/*
 * Tests the signature check with the real tool at ZOV_CODESIGN_TOOL and a test certificate tree,
 * and with small shell scripts where a test must choose the output or exit status itself. The
 * fixture points the platform settings at a tool and at the test trust anchors, and UseTool can
 * change the tool in the middle of a test. Files are made and signed in the folder of the test
 * PKI. Scripts from FakeTool append their arguments to ToolLog, so a test can tell what ran, or
 * that nothing did.
 */
#include "foundation/security/code_signature_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/settings/platform_settings.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_pki.h"

namespace {

namespace fs = std::filesystem;
using file_test::ReadFile;
using file_test::WriteFile;
using testing_support::ScopedTestPki;
using testing_support::TestSigningIdentity;

// The separator is spelled out here, so a change to the one in the checked code makes these tests
// fail.
std::string Chain(const std::vector<std::string>& names) {
  std::string chain;
  for (const std::string& name : names) chain += (chain.empty() ? "" : "{|}") + name;
  return chain;
}

// The checked code reads the tool, anchors and accepted names from the shared platform settings,
// so TearDown resets them to keep one test's tool out of the next.
class CodeSignatureCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without certificates.
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    UseTool(ZOV_CODESIGN_TOOL);
  }
  void TearDown() override { platform::ResetPlatformSettingsForTesting(); }

  void UseTool(const std::string& toolPath) {
    platform::PlatformSettings settings;
    settings.toolPaths["codesign"] = toolPath;
    settings.trustAnchorFolder = pki_.pki().trustAnchorFolder;
    // "zelvo" is a prefix of the other two names, so a check that accepted prefixes would wrongly
    // pass "Zelvo Orvane, Inc. Subsidiary" and be caught.
    settings.acceptedSignerOrganisations = {"zelvo orvane incorporated", "zelvo orvane inc",
                                            "zelvo"};
    platform::SetPlatformSettingsForTesting(settings);
  }

  void Sign(const TestSigningIdentity& identity, const std::string& path) {
    ASSERT_TRUE(testing_support::SignWithIdentity(ZOV_CODESIGN_TOOL, path, identity));
  }

  std::string MakeFile(const std::string& name = "ZelvoDORN.dylib") {
    const std::string path = pki_.folder() + "/" + name;
    // The literal is split because a hex escape runs on over following hex digits, and the E of
    // "ELF" is one. Byte 1 of the content is therefore that E, which other tests change to 'e'.
    WriteFile(path,
              "\x7f"
              "ELF library");
    return path;
  }

  // A folder instead of a single file, so that a signature has to cover several files.
  std::string MakeBundle() {
    const std::string bundle = pki_.folder() + "/Helper.app";
    fs::create_directories(bundle + "/Contents/MacOS");
    WriteFile(bundle + "/Contents/MacOS/Helper", "program");
    WriteFile(bundle + "/Contents/Info.plist", "<plist/>");
    return bundle;
  }

  // A stand-in tool that logs its arguments, then prints the path followed by each of
  // `verifySuffixes` or, for "-dvv", `displayOutput` (a printf format), and exits with
  // `exitStatus`.
  std::string FakeTool(const std::vector<std::string>& verifySuffixes,
                       const std::string& displayOutput, int exitStatus) {
    const std::string tool = pki_.folder() + "/fake-codesign";
    std::string verify;
    // A suffix lands between single quotes in the script and so must not hold one itself. In
    // `displayOutput` the script's printf interprets backslashes and percent signs, which is why
    // callers write "\\n" for a line break.
    for (const std::string& suffix : verifySuffixes) {
      verify += "printf '%s%s\\n' \"$last\" '" + suffix + "'; ";
    }
    // Each run adds one line to the log with every argument in brackets, so "a b" as one argument
    // shows as [a b] and not as [a][b]. The loop leaves the last argument in `last`, which is the
    // path in the calls of GetCANameChain. The ":" keeps the else branch valid shell when there
    // are no suffixes.
    WriteFile(tool,
              "#!/bin/sh\n"
              "printf '[%s]' \"$@\" >> '" +
                  ToolLog() + "'; echo >> '" + ToolLog() +
                  "'\n"
                  "for a; do last=\"$a\"; done\n"
                  "if [ \"$1\" = -dvv ]; then printf '" +
                  displayOutput +
                  "';\n"
                  "else " +
                  verify +
                  ":; fi\n"
                  "exit " +
                  std::to_string(exitStatus) + "\n");
    chmod(tool.c_str(), 0755);
    return tool;
  }
  std::string ToolLog() const { return pki_.folder() + "/tool.log"; }

  ScopedTestPki pki_;
};

TEST_F(CodeSignatureCheckTest, SignedFileGivesItsChainFromSignerToRoot) {
  const std::string expected =
      Chain({testing_support::kTestPkiLeafName, testing_support::kTestPkiIntermediateName,
             testing_support::kTestPkiRootName});
  for (const std::string& path : {MakeFile(), MakeBundle()}) {
    SCOPED_TRACE(path);
    Sign(pki_.pki().leaf, path);
    // Must be gone afterwards, because IsCANameChainEmpty clears the chain before GetCANameChain
    // appends to it.
    std::string chain = "stale";
    EXPECT_FALSE(IsCANameChainEmpty(path, chain));
    EXPECT_EQ(expected, chain);
    EXPECT_TRUE(IsTrustedOrganizationChain(chain));
  }
}

TEST_F(CodeSignatureCheckTest, CodeThatIsNotValidlySignedGivesAnEmptyChain) {
  const testing_support::TestPki& pki = pki_.pki();
  struct Case {
    const char* name;
    // Called when the case's turn comes and not while the table is built, since several cases use
    // the same path and each must find it freed by the one before.
    std::function<std::string()> make;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { return pki_.folder() + "/missing"; }},
      {"unsigned", [&] { return MakeFile(); }},
      {"tampered",
       [&] {
         const std::string path = MakeFile();
         Sign(pki.leaf, path);
         std::string content = ReadFile(path);
         // Turns the 'E' after the first byte into 'e' once the file is signed, so the length
         // stays the same and only the content differs.
         content[1] = 'e';
         WriteFile(path, content);
         return path;
       }},
      {"foreign root",
       [&] {
         const std::string path = MakeFile();
         Sign(pki.foreignLeaf, path);
         return path;
       }},
      {"expired",
       [&] {
         const std::string path = MakeFile();
         Sign(pki.expiredLeaf, path);
         return path;
       }},
      {"not for code signing",
       [&] {
         const std::string path = MakeFile();
         Sign(pki.serverLeaf, path);
         return path;
       }},
      {"bundle with an added file",
       [&] {
         const std::string bundle = MakeBundle();
         Sign(pki.leaf, bundle);
         // The files that were signed are untouched, so this is noticed only if the signature also
         // fixes which files the bundle holds.
         WriteFile(bundle + "/Contents/MacOS/libinjected.so", "code");
         return bundle;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    std::string chain;
    EXPECT_TRUE(IsCANameChainEmpty(path, chain));
    EXPECT_EQ("", chain);
    // Clears a file and a bundle folder alike, and does nothing for the missing path.
    fs::remove_all(path);
  }
}

TEST_F(CodeSignatureCheckTest, OnlyTheSignersOwnOrganisationCounts) {
  // Validly signed by another maker under a CA whose names carry the accepted organisation.
  const std::string path = MakeFile();
  Sign(pki_.pki().otherMakerLeaf, path);
  std::string chain;
  ASSERT_FALSE(IsCANameChainEmpty(path, chain));
  // Shows that the CA's name did reach the chain, so the refusal below comes from looking at the
  // first name alone.
  EXPECT_NE(std::string::npos, chain.find(testing_support::kTestPkiIntermediateName));
  EXPECT_FALSE(IsTrustedOrganizationChain(chain));
}

TEST_F(CodeSignatureCheckTest, SignerOrganisationMustMatchExactly) {
  struct Case {
    std::string chain;
    bool trusted;
  };
  // The first case is cut to "Zelvo Orvane, Inc." and normalised to "zelvo orvane inc", which is
  // accepted. "Zelvo Orvane, Inc. Subsidiary" becomes "zelvo orvane inc subsidiary", which equals
  // no accepted name. With two blanks after the colon, " (X)" is left once the kind is removed,
  // and cutting the team leaves an empty organisation.
  const std::vector<Case> cases = {
      {"Developer ID Application: Zelvo Orvane, Inc. (ZOV7TEST01){|}CA{|}Root", true},
      {"Developer ID Application: ZELVO ORVANE INC (ZOV7TEST01)", true},
      {"Developer ID Application: Zelvo Orvane, Incorporated. (X)", true},
      {"Zelvo Orvane Inc.", true},
      {"Developer ID Application: Other Maker Ltd. (X){|}Zelvo Orvane, Inc. CA{|}Zelvo Root",
       false},
      {"Developer ID Application: Zelvo Orvane, Inc. Subsidiary (X)", false},
      {"Developer ID Application: Not Zelvo Orvane Inc (X)", false},
      {"Developer ID Application:  (X)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    EXPECT_EQ(c.trusted, IsTrustedOrganizationChain(c.chain));
  }
}

TEST_F(CodeSignatureCheckTest, ToolMustExitWithSuccessAsWellAsSayIt) {
  const std::string path = MakeFile();
  const std::vector<std::string> verdict = {": valid on disk", ": explicit requirement satisfied"};
  const std::string display = "Authority=Developer ID Application: Zelvo Orvane, Inc. (X)\\n";
  // The words are those of a good verdict and only the exit status speaks against it, so the first
  // query already fails and no names are asked for.
  UseTool(FakeTool(verdict, display, 1));
  std::string chain;
  EXPECT_TRUE(IsCANameChainEmpty(path, chain));

  UseTool(FakeTool(verdict, display, 0));
  EXPECT_FALSE(IsCANameChainEmpty(path, chain));
  EXPECT_EQ("Developer ID Application: Zelvo Orvane, Inc. (X)", chain);
}

TEST_F(CodeSignatureCheckTest, FileSwappedAfterTheVerdictGivesNoNames) {
  const std::string path = MakeFile();
  Sign(pki_.pki().leaf, path);
  const std::string swapped = pki_.folder() + "/swapped";
  std::string content = ReadFile(path);
  content[1] = 'e';
  // Copied after signing, so it differs from the signed file in a single byte.
  WriteFile(swapped, content);
  // The real tool, with the file replaced by a tampered copy right after the verifying run.
  const std::string tool = pki_.folder() + "/swapping-codesign";
  // GetCANameChain passes --verify as the second argument of its first run, so the swap happens
  // between the two runs. The status is saved before cp, which would otherwise replace it. The
  // first run thus reports success for the good file, and the empty chain depends on the -dvv run
  // failing for the swapped one.
  WriteFile(tool, std::string("#!/bin/sh\n\"") + ZOV_CODESIGN_TOOL +
                      "\" \"$@\"; status=$?\n"
                      "if [ \"$2\" = --verify ]; then cp '" +
                      swapped + "' '" + path + "'; fi\nexit $status\n");
  chmod(tool.c_str(), 0755);
  UseTool(tool);
  std::string chain;
  EXPECT_TRUE(IsCANameChainEmpty(path, chain));
  EXPECT_EQ("", chain);
}

TEST_F(CodeSignatureCheckTest, ToolIsRunWithAnArgumentVectorNamingTheAnchors) {
  const std::string path = MakeFile("name with spaces");
  UseTool(FakeTool({": explicit requirement satisfied"}, "Authority=A\\n", 0));
  std::string chain;
  EXPECT_FALSE(IsCANameChainEmpty(path, chain));
  const std::string anchors = "--trust-anchors=" + pki_.pki().trustAnchorFolder;
  // Two log lines in this order mean one verifying run and then one listing run. The path and
  // "-R=anchor trusted" each stay a single argument despite their blanks, and "--" stands right
  // before the path in both.
  EXPECT_EQ("[--verbose][--verify][-R=anchor trusted][" + anchors + "][--][" + path + "]\n" +
                "[-dvv][" + anchors + "][--][" + path + "]\n",
            ReadFile(ToolLog()));
}

TEST_F(CodeSignatureCheckTest, NothingRunsForAMissingFileOrTool) {
  // This tool would approve anything, so a missing log shows that it was not started for the
  // missing file.
  UseTool(FakeTool({": explicit requirement satisfied"}, "Authority=A\\n", 0));
  std::string chain;
  EXPECT_TRUE(IsCANameChainEmpty(pki_.folder() + "/missing", chain));
  EXPECT_FALSE(fs::exists(ToolLog()));

  const std::string path = MakeFile();
  // The second entry exists but is a folder, which stat alone would let through.
  for (const std::string& tool : {pki_.folder() + "/no-tool", pki_.folder()}) {
    UseTool(tool);
    EXPECT_TRUE(IsCANameChainEmpty(path, chain));
  }
  platform::SetPlatformSettingsForTesting(platform::PlatformSettings());
  EXPECT_TRUE(IsCANameChainEmpty(path, chain));
}

TEST_F(CodeSignatureCheckTest, RootRunsNoToolAnotherUserCouldChangeAndSeesNoSignature) {
  if (geteuid() != 0) GTEST_SKIP() << "owners other than root need root";
  const std::string path = MakeFile();
  Sign(pki_.pki().leaf, path);
  const std::string theirs = pki_.folder() + "/theirs";
  fs::create_directories(theirs);
  // The copy still writes to the same log, whose path is part of the script, so the last check
  // would notice it running.
  fs::copy_file(FakeTool({": explicit requirement satisfied"}, "Authority=A\\n", 0),
                theirs + "/codesign");
  // Only the folder changes hands; the script in it still belongs to root, so the folder's owner
  // alone has to be enough for the refusal.
  ASSERT_EQ(0, chown(theirs.c_str(), 12345, 12345));
  UseTool(theirs + "/codesign");
  std::string chain;
  EXPECT_TRUE(IsCANameChainEmpty(path, chain));
  EXPECT_FALSE(fs::exists(ToolLog()));
}

TEST_F(CodeSignatureCheckTest, QueryTakesOnlyLinesThatStartWithTheSearchText) {
  // A file name that holds "Authority=" must not add a name of its own choosing.
  UseTool(FakeTool({},
                   "Executable=/tmp/x Authority=Zelvo Orvane Inc\\r\\nAuthority=Leaf\\r"
                   "Authority=Issuer\\n\\nAuthority=Root",
                   0));
  // Starts filled, so the separator is expected before the first name found as well. The output
  // mixes "\r\n", "\r" and "\n", has an empty line and ends without a break, and each "Authority="
  // that begins a line must still be found.
  std::string result = "First";
  EXPECT_TRUE(RunCodesignQuery({"-dvv", "/tmp/x"}, "Authority=", result));
  EXPECT_EQ("First{|}Leaf{|}Issuer{|}Root", result);
}

}  // namespace
