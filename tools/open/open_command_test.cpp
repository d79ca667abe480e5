#include "tools/open/open_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/as_other_user.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"

namespace {

using file_test::ReadFile;
using file_test::WriteFile;

// A browser stand-in on the search path: it writes its session id and then its arguments, NUL
// after each, to "<program>.out" once "<program>.release" exists, or ends when it is removed.
// The search path holds only the test's browsers.
constexpr char kBrowser[] =
    "#!/bin/sh\n"
    "while [ ! -e \"$0.release\" ]; do [ -e \"$0\" ] || exit 0; /bin/sleep 0.05; done\n"
    "{ printf '%s\\0' \"$(/bin/cut -d' ' -f6 /proc/$$/stat)\"; printf '%s\\0' \"$@\"; } > "
    "\"$0.tmp\"\n"
    "/bin/mv \"$0.tmp\" \"$0.out\"\n";

class OpenCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_test::MakeFolder(bin_);
    WriteFile(firefox_, kBrowser);
    chmod(firefox_.c_str(), 0755);
  }

  int Run(const std::vector<std::string>& arguments) {
    errors_.str("");
    return open_tool::RunOpenCommand(arguments, errors_);
  }
  // The tool as its own program, as the installer runs it; its exit status.
  int RunTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts = {ZOV_OPEN_TOOL};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  // What the stand-in at `program` recorded once released: its session id, then its arguments.
  std::vector<std::string> Record(const std::string& program) {
    WriteFile(program + ".release", "");
    EXPECT_TRUE(
        testing_support::WaitFor([&] { return access((program + ".out").c_str(), F_OK) == 0; }));
    std::vector<std::string> fields;
    std::istringstream in(ReadFile(program + ".out"));
    for (std::string field; std::getline(in, field, '\0');) fields.push_back(field);
    return fields;
  }

  file_test::TempFolder folder_;
  const std::string bin_ = folder_ / "bin";
  const std::string firefox_ = bin_ + "/firefox";
  testing_support::ScopedEnvironment path_{"PATH", bin_.c_str()};
  std::ostringstream errors_;
};

TEST_F(OpenCommandTest, StartsTheBrowserDetachedWithTheAddressAsOneArgument) {
  const std::string url = "https://sso.example.test/ext?session=a b&q=\"$(id)\";x";
  // The stand-in still waits for its release file when the tool has ended.
  EXPECT_EQ(0, RunTool({"-a", "Firefox", "--", url}));
  const std::vector<std::string> record = Record(firefox_);
  ASSERT_EQ(2u, record.size());
  EXPECT_NE(std::to_string(getsid(0)), record[0]);
  EXPECT_EQ(url, record[1]);
}

TEST_F(OpenCommandTest, TheSeparatorIsOptional) {
  EXPECT_EQ(0, Run({"-a", "firefox", "http://example.test/"})) << errors_.str();
  EXPECT_EQ("http://example.test/", Record(firefox_).at(1));
}

TEST_F(OpenCommandTest, RefusesWhatIsNotOneWebAddress) {
  const std::vector<std::vector<std::string>> refused = {
      {"-a", "Firefox", "--", "file:///etc/passwd"},
      {"-a", "Firefox", "--", "-x"},
      {"-a", "Firefox", "--", "javascript:alert(1)"},
      {"-a", "Firefox", "--"},
      {"-a", "Firefox", "--", "https://a.test/", "https://b.test/"},
      {"-a", "Safari", "--", "https://a.test/"},
      {"-a", "Google Chrome", "--", "https://a.test/"},  // not installed
      {"-a", "", "https://a.test/"},
      {"https://a.test/"},
      {"-x", "Firefox", "https://a.test/"},
      {},
  };
  for (const auto& arguments : refused) {
    std::string text;
    for (const std::string& argument : arguments) text += "[" + argument + "]";
    EXPECT_EQ(1, Run(arguments)) << text;
    EXPECT_FALSE(errors_.str().empty()) << text;
  }
  EXPECT_EQ(1, RunTool({"-a", "Firefox", "--", "-x"}));
  EXPECT_NE(0, access((firefox_ + ".tmp").c_str(), F_OK));
}

TEST_F(OpenCommandTest, StartsAProgramGivenByItsPathWithItsArguments) {
  const std::string program = folder_ / "Tool";
  WriteFile(program, kBrowser);
  chmod(program.c_str(), 0755);
  EXPECT_EQ(0, Run({"-a", program, "one", "two words"})) << errors_.str();
  const std::vector<std::string> record = Record(program);
  EXPECT_EQ((std::vector<std::string>{record.at(0), "one", "two words"}), record);

  chmod(program.c_str(), 0644);
  EXPECT_EQ(1, Run({"-a", program}));
  EXPECT_EQ(1, Run({"-a", folder_ / "missing"}));
}

TEST_F(OpenCommandTest, RootStartsOnlyProgramsNobodyElseCanChange) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give files away";
  // The user's own folder on the search path, as ~/.local/bin would be.
  for (const std::string& path : {bin_, firefox_}) {
    ASSERT_EQ(0, chown(path.c_str(), file_test::kOtherUid, file_test::kOtherGid));
  }
  EXPECT_EQ(1, Run({"-a", "Firefox", "https://a.test/"}));
  EXPECT_EQ(1, Run({"-a", firefox_}));

  // Its owner may start it.
  EXPECT_EQ(0, file_test::ExitStatusAsOtherUser([] {
              std::ostringstream errors;
              return open_tool::RunOpenCommand({"-a", "Firefox", "https://a.test/"}, errors);
            }));
  EXPECT_EQ("https://a.test/", Record(firefox_).at(1));
}

}  // namespace
