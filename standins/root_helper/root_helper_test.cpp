/*
 * Tests the root helper from outside: the fixture starts the real helper binary on a socket in a
 * temporary folder, then runs a probe program under an unprivileged uid that talks to it. The
 * probe's exit code and printed reply show the helper's decision, and a fake pkcheck script both
 * answers for polkit and records how it was asked. Those tests need root and are skipped
 * otherwise. The dependency copy test at the end calls the copy functions directly and needs
 * neither root nor the helper.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "standins/root_helper/program_launch.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace root_helper {
namespace {

namespace fs = std::filesystem;
using file_test::TempFolder;

// Two different ids, neither of them root, so that one can be allowed while the other is refused.
constexpr uid_t kAllowedUid = 65534;
constexpr uid_t kOtherUid = 65533;

// A missing file reads as empty text, so a comparison fails instead of throwing.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteText(const std::string& path, const std::string& text, mode_t mode) {
  // The stream is a temporary that closes at the end of this statement, so a script written here
  // is no longer open for writing when it is executed. The chmod then sets the exact mode,
  // whatever the umask.
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

bool WaitFor(const std::string& path) {
  return testing_support::WaitFor([&] { return fs::exists(path); });
}

// `exitCode` stays -1 when the probe was ended by a signal. `pid` is kept after the process is
// gone, because tests look for it in what the helper passed on.
struct ProbeRun {
  pid_t pid = -1;
  int exitCode = -1;
  std::string output;
};

// Runs the helper stand-in and, as other users, the installer's side of the conversation.
class RootHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the helper runs as root and its callers as others";
    // The probe writes its report beside its own executable, so running a copy puts the report
    // into the temporary folder. Mode 0755 lets the unprivileged callers execute it.
    probe_ = dir_ / "probe";
    fs::copy_file(ZOV_ELEVATION_PROBE, probe_);
    chmod(probe_.c_str(), 0755);
    pkcheck_ = dir_ / "pkcheck";
    socket_ = dir_ / "run/helper.sock";
    // Lies below the folder that StartHelper sets as `systemRoot`, where the helper looks for the
    // installed suite.
    suiteInstaller_ =
        dir_ / "root/Applications/Utilities/Zelvo Orvane/Utils/Orvane Installer.app/Contents/MacOS/Install";
  }
  void TearDown() override {
    fs::remove("/tmp/" + bridge_ + "_IN");
    fs::remove("/tmp/" + bridge_ + "_OUT");
    // The guard matters: kill with -1 would signal every process root can reach. It also covers
    // skipped tests, which never start a helper.
    if (helper_ > 0) {
      kill(helper_, SIGTERM);
      int status = 0;
      waitpid(helper_, &status, 0);
      // The helper must end by itself with code 0 on SIGTERM; being killed by the signal counts as
      // a failure.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }

  // Starts the helper; with `allowedUid` in test mode, else polkit (our pkcheck) decides.
  void StartHelper(std::optional<uid_t> allowedUid, int pkcheckExit) {
    // The script writes its arguments to pkcheck.args, replacing those of an earlier call, and
    // exits with the chosen code. Tests read that file to see what was asked, or that nothing was.
    WriteText(pkcheck_, "#!/bin/sh\necho \"$@\" > " + (dir_ / "pkcheck.args") + "\nexit " +
                            std::to_string(pkcheckExit) + "\n", 0755);
    // Without this, the wait at the end could see the socket of an earlier helper and return
    // before the new one listens.
    fs::remove(socket_);
    const std::string settings = dir_ / "settings.conf";
    WriteText(settings, "systemRoot = " + (dir_ / "root") + "\ntool.pkcheck = " + pkcheck_ + "\n",
              0644);
    std::vector<std::string> arguments = {ZOV_ROOT_HELPER, "--socket=" + socket_,
                                          "--settings=" + settings};
    if (allowedUid) arguments.push_back("--allow-uid=" + std::to_string(*allowedUid));
    helper_ = fork();
    if (helper_ == 0) {
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // If the helper cannot be executed, its child exits with 127, no socket appears, and the test
    // stops here.
    ASSERT_TRUE(WaitFor(socket_));
  }

  ProbeRun RunProbeAs(uid_t uid, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {probe_, "--socket=" + socket_});
    int output[2];
    EXPECT_EQ(0, pipe(output));
    ProbeRun run;
    run.pid = fork();
    if (run.pid == 0) {
      dup2(output[1], STDOUT_FILENO);
      // The group goes first, since after setuid the process may no longer change it. Exit code
      // 120 marks a failure here, 127 a failed exec.
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(120);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // While the parent holds the write end, the read loop would never see the end of the output.
    close(output[1]);
    char buffer[4096];
    // Reads to the end before waiting, because a probe that filled the pipe would block and never
    // exit.
    for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) {
      run.output.append(buffer, static_cast<size_t>(count));
    }
    close(output[0]);
    int status = 0;
    waitpid(run.pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  TempFolder dir_;
  std::string probe_;
  std::string pkcheck_;
  std::string socket_;
  std::string suiteInstaller_;
  // The pipes lie in the shared /tmp, so the pid keeps test runs at the same time apart.
  const std::string bridge_ = "zov-root-helper-test-" + std::to_string(getpid());
  pid_t helper_ = -1;
};

TEST_F(RootHelperTest, UnprivilegedCallerGetsARootChildThatConnectsBack) {
  // The helper's pkcheck would refuse, so success here comes from the allowed uid alone.
  StartHelper(kAllowedUid, 1);
  // The user's own authorization, which polkit would grant after its prompt.
  const std::string granted = dir_ / "pkcheck-granted";
  WriteText(granted, "#!/bin/sh\nexit 0\n", 0755);
  // The granting script serves the probe's side only. The pkexec path names a file that is never
  // created, so the relaunch cannot succeed that way.
  const ProbeRun run = RunProbeAs(
      kAllowedUid, {"--relaunch", "--pkcheck=" + granted, "--pkexec=" + (dir_ / "no-pkexec"),
                    "--pipename=" + bridge_});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("hello from a child of euid 0", run.output);
  ASSERT_TRUE(WaitFor(dir_ / (bridge_ + ".report")));
  const std::string pid = std::to_string(run.pid);
  // The whole report is compared, so an extra environment variable or argument would fail the
  // test. The pid is the probe's own, as exec keeps the pid from fork.
  EXPECT_EQ("euid=0\ninvoker=" + pid + "," + std::to_string(kAllowedUid) + "\narguments=--pipename=" +
                bridge_ + " --locale=fr_FR\n"
                "environment=PATH=/usr/sbin:/usr/bin:/sbin:/bin ZOV_INVOKER_PID=" + pid +
                " ZOV_INVOKER_UID=" + std::to_string(kAllowedUid) + "\n",
            ReadText(dir_ / (bridge_ + ".report")));
}

TEST_F(RootHelperTest, StartsOnlyTheCallerOrTheInstalledSuitesInstaller) {
  fs::create_directories(fs::path(suiteInstaller_).parent_path());
  // This copy is accepted while /bin/true itself is refused below, although their content is
  // equal: what counts is which file it is.
  fs::copy_file("/bin/true", suiteInstaller_);
  const std::string writableCopy = dir_ / "writable";
  fs::copy_file(probe_, writableCopy);
  // Executable, so it passes the first check and fails on the write bits instead.
  chmod(writableCopy.c_str(), 0777);
  StartHelper(kAllowedUid, 1);
  struct Case {
    std::string program;
    int status;
    std::string code;
  };
  // A started program gives exit status 4 with retCode 0, and a refusal gives 2 with an errCode.
  const Case cases[] = {
      {probe_, 4, "<retCode>0</retCode>"},
      {suiteInstaller_, 4, "<retCode>0</retCode>"},
      {"/bin/true", 2, "<errCode>ProgramNotAllowed</errCode>"},
      {writableCopy, 2, "<errCode>ProgramWritableByOthers</errCode>"},
      {dir_ / "missing", 2, "<errCode>ProgramNotFound</errCode>"},
  };
  for (const Case& c : cases) {
    const ProbeRun run = RunProbeAs(kAllowedUid, {"--ask=" + c.program});
    EXPECT_EQ(c.status, run.exitCode) << c.program;
    EXPECT_NE(std::string::npos, run.output.find(c.code)) << c.program << ": " << run.output;
    EXPECT_NE(std::string::npos, run.output.find("<usedFallback>false</usedFallback>"));
  }
}

TEST_F(RootHelperTest, RefusesTheSuitesInstallerBelowAFolderAnotherUserOwns) {
  fs::create_directories(fs::path(suiteInstaller_).parent_path());
  fs::copy_file("/bin/true", suiteInstaller_);
  // Whoever owns a folder above it could have put any program in its place.
  ASSERT_EQ(0, chown((dir_ / "root/Applications").c_str(), kOtherUid, kOtherUid));
  StartHelper(kAllowedUid, 1);
  const ProbeRun run = RunProbeAs(kAllowedUid, {"--ask=" + suiteInstaller_});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_NE(std::string::npos, run.output.find("<errCode>ProgramNotAllowed</errCode>"))
      << run.output;
}

TEST_F(RootHelperTest, OtherUsersAreRefusedInTestMode) {
  // pkcheck would grant here, so the refusal comes from the uid, and the absent pkcheck.args shows
  // that the script was not even run.
  StartHelper(kAllowedUid, 0);
  const ProbeRun run = RunProbeAs(kOtherUid, {"--ask=" + probe_});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_NE(std::string::npos, run.output.find("<errCode>NotAuthorized</errCode>"));
  EXPECT_FALSE(fs::exists(dir_ / "pkcheck.args"));
}

TEST_F(RootHelperTest, PolkitDecidesForTheCallingProcess) {
  // Without an allowed uid the script's code decides: 1 leads to a refusal with status 2, 0 to a
  // start with status 4.
  for (const int pkcheckExit : {1, 0}) {
    StartHelper(std::nullopt, pkcheckExit);
    const ProbeRun run = RunProbeAs(kOtherUid, {"--ask=" + probe_});
    EXPECT_EQ(pkcheckExit == 0 ? 4 : 2, run.exitCode);
    EXPECT_NE(std::string::npos, ReadText(dir_ / "pkcheck.args").find(
                                     " --process " + std::to_string(run.pid) + ","));
    // The newline right after the uid shows that the process description is the last argument,
    // with no option following it.
    EXPECT_NE(std::string::npos,
              ReadText(dir_ / "pkcheck.args").find("," + std::to_string(kOtherUid) + "\n"))
        << "no prompt from the helper: " << ReadText(dir_ / "pkcheck.args");
    // Stops this round's helper before StartHelper overwrites its pid. Resetting `helper_` keeps
    // the fixture's own TearDown from signalling a process already waited for.
    TearDown();
    helper_ = -1;
  }
}

TEST(DependencyCopyTest, CopiesOnlyFromAndToBelowTheBundlesFolder) {
  TempFolder dir;
  const std::string media = dir / "media";
  fs::create_directories(media + "/Installer.app/Contents/MacOS");
  fs::create_directories(media + "/resources");
  fs::create_directories(media + "/extra/tree/deeper");
  WriteText(media + "/resources/ZelvoDORN.dylib", "library", 0644);
  WriteText(media + "/extra/lib2", "second", 0644);
  WriteText(media + "/extra/tree/deeper/file", "in a tree", 0644);
  WriteText(dir / "outside", "secret", 0600);
  // The two links cover different steps: this one is the source itself, the next is a folder on
  // the way to a source.
  fs::create_symlink(dir / "outside", media + "/extra/link");
  fs::create_symlink(dir.path(), media + "/linked-folder");
  const std::string folder = FolderOfBundle(media + "/Installer.app/Contents/MacOS/Install");
  ASSERT_EQ(media, folder);

  struct Case {
    const char* what;
    std::vector<CopyEntry> files;
    std::vector<CopyEntry> folders;
    bool copied;
  };
  // The cases run in order on one shared tree. The refused ones differ in the rule they break:
  // prefix, link, or a path that is not made of plain names.
  const Case cases[] = {
      {"a file onto itself", {{media + "/resources/ZelvoDORN.dylib", "resources"}}, {}, true},
      {"a file to a new folder", {{media + "/extra/lib2", "resources/more"}}, {}, true},
      {"a folder", {}, {{media + "/extra/tree", "copied"}}, true},
      {"a source outside", {{dir / "outside", "resources"}}, {}, false},
      {"a source that is a link", {{media + "/extra/link", "resources"}}, {}, false},
      {"a source through a linked folder", {{media + "/linked-folder/outside", "resources"}}, {}, false},
      {"a source with ..", {{media + "/extra/../../outside", "resources"}}, {}, false},
      {"a destination with ..", {{media + "/extra/lib2", "../escaped"}}, {}, false},
      {"an absolute destination", {{media + "/extra/lib2", "/tmp"}}, {}, false},
  };
  for (const Case& c : cases) {
    CreateProcessRequest request;
    request.files = c.files;
    request.folders = c.folders;
    std::string error;
    EXPECT_EQ(c.copied, CopyDependencies(request, folder, error)) << c.what;
    EXPECT_EQ(c.copied ? "" : "DependencyCopyFailed", error) << c.what;
  }
  EXPECT_EQ("library", ReadText(media + "/resources/ZelvoDORN.dylib"));
  EXPECT_EQ("second", ReadText(media + "/resources/more/lib2"));
  EXPECT_EQ("in a tree", ReadText(media + "/copied/tree/deeper/file"));
  // A refused case must also leave nothing behind: this is where the outside file would have
  // landed, and "../escaped" would have appeared beside `media`.
  EXPECT_FALSE(fs::exists(media + "/resources/outside"));
  EXPECT_FALSE(fs::exists(dir / "escaped"));
}

}  // namespace
}  // namespace root_helper
