#include "platform/elevation/elevation.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/elevation/child_process.h"
#include "platform/elevation/elevation_invoker.h"
#include "platform/elevation/helper_frames.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/wait_for.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/zov-elevation-XXXXXX";
    path_ = mkdtemp(name);
    // mkdtemp gives the folder mode 0700. With 0755 an unprivileged child can reach the scripts,
    // while group and others still cannot write, which IsHelperSocketFolderSafe demands.
    chmod(path_.c_str(), 0755);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

  std::string WriteScript(const std::string& name, const std::string& body) const {
    const std::string file = path_ + "/" + name;
    // The stream is a temporary, so the file is written and closed when this statement ends. Linux
    // refuses to run a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    chmod(file.c_str(), 0755);
    return file;
  }

 private:
  std::string path_;
};

// A missing file reads as an empty string, which the pkexec test uses to tell that the program
// never ran.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A stand-in for the root helper: answers each request with "reply <n> to <request>", the
// first one only after `firstDelay`; with `hangUp` it closes each connection after one reply.
class FakeHelper {
 public:
  FakeHelper(const std::string& socketPath, milliseconds firstDelay, bool hangUp = false)
      : firstDelay_(firstDelay), hangUp_(hangUp) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The socket listens before the constructor returns, so a test may connect at once; the kernel
    // queues the connection until the thread accepts it.
    listen(listener_, 8);
    if (pipe(stop_) != 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHelper() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }
  int connections() const { return connections_; }
  int hangUps() const { return hangUps_; }

 private:
  // One thread serves all clients. Slot 0 is the stop pipe, slot 1 the listener, and clients start
  // at slot 2, so the first two must keep their places. `fds` is rebuilt on each round, which is
  // why `clients` may be changed while `fds` is being walked.
  void Serve() {
    std::vector<int> clients;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const int client : clients) fds.push_back({client, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) <= 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents) {
        // The new client is not in this round's `fds`; its first request is read in the next
        // round.
        clients.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        ++connections_;
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        std::string request;
        // This is also how a client that has closed its end is noticed and dropped.
        if (ReadHelperFrame(fds[i].fd, request, std::nullopt) != FrameResult::kDone) {
          close(fds[i].fd);
          std::erase(clients, fds[i].fd);
          continue;
        }
        // The number runs on across connections, so a test can tell from a reply which request it
        // belongs to, even after a reconnect.
        const int number = ++requests_;
        if (number == 1) std::this_thread::sleep_for(firstDelay_);
        WriteHelperFrame(fds[i].fd, "reply " + std::to_string(number) + " to " + request,
                         std::nullopt);
        if (hangUp_) {
          close(fds[i].fd);
          std::erase(clients, fds[i].fd);
          // Counted after the close, so a test that sees the new count knows that the connection
          // is already closed.
          ++hangUps_;
        }
      }
    }
    for (const int client : clients) close(client);
  }

  milliseconds firstDelay_;
  bool hangUp_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  // The two atomic counters are read by the test's thread; `requests_` is touched by the serving
  // thread alone and needs no guard.
  std::atomic<int> connections_{0};
  std::atomic<int> hangUps_{0};
  int requests_ = 0;
  std::thread thread_;
};

class ElevationTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the helper's socket folder must belong to root";
    settings_.helperSocketPath = folder_.path() + "/helper.sock";
    SetPlatformSettingsForTesting(settings_);
  }
  // Keeps the temporary paths from reaching later tests in the same process.
  void TearDown() override { ResetPlatformSettingsForTesting(); }

  TempFolder folder_;
  PlatformSettings settings_;
};

// The helper answers after 300 ms, but the first request gives up after 50 ms and its connection
// is dropped. The second goes over a new connection, so the late "reply 1" cannot be read as its
// answer. Its 5000 ms leave room for the rest of the delay, during which the helper's only thread
// is asleep.
TEST_F(ElevationTest, LateReplyTimesOutAndTheNextRequestGetsItsOwnAnswer) {
  FakeHelper helper(settings_.helperSocketPath, milliseconds(300));
  SystemElevation elevation;
  const HelperExchange late = elevation.SendToHelper("first", milliseconds(50));
  EXPECT_EQ(HelperExchangeStatus::kTimedOut, late.status);
  EXPECT_EQ("", late.reply);
  const HelperExchange next = elevation.SendToHelper("second", milliseconds(5000));
  EXPECT_EQ(HelperExchangeStatus::kReplied, next.status);
  EXPECT_EQ("reply 2 to second", next.reply);
  EXPECT_EQ(2, helper.connections());
}

// IsHelperAnswering makes the connection and both requests reuse it, hence a count of 1.
TEST_F(ElevationTest, ConnectionIsKeptBetweenRequests) {
  FakeHelper helper(settings_.helperSocketPath, milliseconds(0));
  SystemElevation elevation;
  EXPECT_TRUE(elevation.IsHelperAnswering());
  EXPECT_EQ("reply 1 to a", elevation.SendToHelper("a", std::nullopt).reply);
  EXPECT_EQ("reply 2 to b", elevation.SendToHelper("b", milliseconds(5000)).reply);
  EXPECT_EQ(1, helper.connections());
}

TEST_F(ElevationTest, ConnectionClosedByTheHelperIsMadeAgain) {
  FakeHelper helper(settings_.helperSocketPath, milliseconds(0), true);
  SystemElevation elevation;
  EXPECT_TRUE(elevation.IsHelperAnswering());
  EXPECT_EQ("reply 1 to a", elevation.SendToHelper("a", milliseconds(5000)).reply);
  // The hang-up must have happened before the next request: only then does the idle check find the
  // connection closed and make a new one, instead of the exchange failing halfway.
  ASSERT_TRUE(testing_support::WaitFor([&] { return helper.hangUps() == 1; }));
  EXPECT_EQ("reply 2 to b", elevation.SendToHelper("b", milliseconds(5000)).reply);
  EXPECT_EQ(2, helper.connections());
}

TEST_F(ElevationTest, NoHelperOrAnUnsafeFolderGivesNoConnection) {
  SystemElevation elevation;
  EXPECT_FALSE(elevation.IsHelperAnswering());
  EXPECT_EQ(HelperExchangeStatus::kNoConnection, elevation.SendToHelper("a", std::nullopt).status);

  FakeHelper helper(settings_.helperSocketPath, milliseconds(0));
  // The same object now connects: an earlier failure is not remembered.
  EXPECT_TRUE(elevation.IsHelperAnswering());
  chmod(folder_.path().c_str(), 0777);
  // A new object is needed because the folder is checked only when connecting; `elevation` still
  // holds a working connection.
  SystemElevation another;
  EXPECT_FALSE(another.IsHelperAnswering());
  chmod(folder_.path().c_str(), 0755);
}

TEST_F(ElevationTest, OversizedRequestIsATransportError) {
  FakeHelper helper(settings_.helperSocketPath, milliseconds(0));
  SystemElevation elevation;
  // One byte above the largest frame.
  const std::string huge(kMaxHelperFrameBytes + 1, 'x');
  EXPECT_EQ(HelperExchangeStatus::kTransportError,
            elevation.SendToHelper(huge, milliseconds(5000)).status);
  // Number 1 shows that the helper never took the oversized request for a whole one, and that the
  // failure did not stop a new connection.
  EXPECT_EQ("reply 1 to ok", elevation.SendToHelper("ok", milliseconds(5000)).reply);
}

TEST_F(ElevationTest, PolkitAnswersMapToAuthorizationStatuses) {
  const std::string record = folder_.path() + "/pkcheck-args";
  const std::string code = folder_.path() + "/pkcheck-code";
  // The script records its arguments and takes its exit code from a file, so one script serves
  // every case by rewriting that file.
  settings_.toolPaths["pkcheck"] = folder_.WriteScript(
      "pkcheck", "echo \"$@\" > " + record + "\nexit $(cat " + code + ")");
  SetPlatformSettingsForTesting(settings_);
  // The first four codes have a status of their own; 127 stands for the rest, which fall to the
  // default.
  const std::pair<int, int> cases[] = {{0, kAuthorizationSuccess},
                                       {1, kAuthorizationDenied},
                                       {2, kAuthorizationInteractionNotAllowed},
                                       {3, kAuthorizationCanceled},
                                       {127, kAuthorizationInternal}};
  for (const auto& [exitCode, status] : cases) {
    std::ofstream(code) << exitCode;
    EXPECT_EQ(status, CheckPolkitAuthorization(getpid(), 1234, true)) << exitCode;
  }
  const std::string expected = std::string("--action-id ") + kHelperPolkitAction + " --process " +
                               std::to_string(getpid()) + "," +
                               std::to_string(*ProcessStartTime(getpid())) +
                               ",1234 --allow-user-interaction\n";
  // Each case overwrites the record with the same arguments, so checking the last one is enough.
  // The uid 1234 is only passed on, and the process id must be a live one because its start time
  // is read.
  EXPECT_EQ(expected, ReadText(record));
}

TEST_F(ElevationTest, RootIsAuthorisedWithoutPolkitAndOthersAsk) {
  // The unprivileged caller's polkit tool writes its record here.
  const std::string open = folder_.path() + "/open";
  std::filesystem::create_directory(open);
  chmod(open.c_str(), 0777);
  const std::string record = open + "/pkcheck-args";
  // Exit code 3 maps to cancelled, a result that the shortcut for root cannot give, so it proves
  // that the script was asked.
  settings_.toolPaths["pkcheck"] =
      folder_.WriteScript("pkcheck", "echo \"$@\" > " + record + "\nexit 3");
  SetPlatformSettingsForTesting(settings_);
  SystemElevation elevation;
  EXPECT_EQ(kAuthorizationSuccess, elevation.Authorize());
  EXPECT_FALSE(std::filesystem::exists(record));

  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is no longer root, the process may not change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // _exit skips destructors and the test framework's own ending, which belong to the parent;
    // otherwise the child would delete the shared temporary folder. Code 0 means the expected
    // status, 1 another status, 2 that root could not be given up.
    _exit(SystemElevation().Authorize() == kAuthorizationCanceled ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(std::string::npos, ReadText(record).find(",65534 --allow-user-interaction"));
}

TEST_F(ElevationTest, PrivilegedRunThroughPkexec) {
  const std::string ran = folder_.path() + "/ran";
  const std::string program = folder_.WriteScript("program", "echo \"$@\" > " + ran);
  struct Case {
    const char* pkexecBody;
    int expected;
    bool programRuns;
  };
  // A script that execs the program changes its command name from "pkexec" to "program", which is
  // what RunWithPrivileges watches for. The 0.2 s sleep spans several polls of 20 ms under the old
  // name, so the call has to keep waiting there.
  const Case cases[] = {
      {"exec \"$@\"", kAuthorizationSuccess, true},
      {"sleep 0.2; exec \"$@\"", kAuthorizationSuccess, true},
      {"exit 126", kAuthorizationCanceled, false},
      {"exit 127", kAuthorizationDenied, false},
  };
  for (const Case& c : cases) {
    // Output left by an earlier case would otherwise pass for this one's.
    std::filesystem::remove(ran);
    settings_.toolPaths["pkexec"] = folder_.WriteScript("pkexec", c.pkexecBody);
    SetPlatformSettingsForTesting(settings_);
    EXPECT_EQ(c.expected, SystemElevation().RunWithPrivileges(program, {"--pipename=p", "x y"}))
        << c.pkexecBody;
    // Its start is reported once it runs, maybe before its one line is written.
    if (c.programRuns) {
      testing_support::WaitFor([&] {
        const std::string text = ReadText(ran);
        // The newline is the last thing echo writes, so it marks a complete line. If it never
        // comes, the comparison below reports it.
        return !text.empty() && text.back() == '\n';
      });
    }
    EXPECT_EQ(c.programRuns ? "--pipename=p x y\n" : "", ReadText(ran)) << c.pkexecBody;
  }
  // The path is set, so the lookup succeeds and it is the spawn that fails.
  settings_.toolPaths["pkexec"] = folder_.path() + "/missing";
  SetPlatformSettingsForTesting(settings_);
  EXPECT_EQ(kAuthorizationToolExecuteFailure, SystemElevation().RunWithPrivileges(program, {}));
}

TEST(ElevationInvokerTest, InvokerFromTheElevationPath) {
  struct Case {
    const char* what;
    ElevationInvokerSources sources;
    std::optional<std::pair<pid_t, uid_t>> expected;
  };
  // Parent id 77 is in nearly every row, so a wrong fall-back to the parent would show. With both
  // sources present the helper's 1000 wins over pkexec's 1001.
  const Case cases[] = {
      {"root helper", {true, "4321", "1000", std::nullopt, 77}, std::pair{4321, 1000u}},
      {"helper before pkexec", {true, "4321", "1000", "1001", 77}, std::pair{4321, 1000u}},
      {"pkexec: the parent", {true, std::nullopt, std::nullopt, "1001", 77}, std::pair{77, 1001u}},
      {"half the helper's pair", {true, "4321", std::nullopt, std::nullopt, 77}, std::nullopt},
      {"malformed pid", {true, "12a", "1000", std::nullopt, 77}, std::nullopt},
      {"pid zero", {true, "0", "1000", std::nullopt, 77}, std::nullopt},
      {"orphaned under pkexec", {true, std::nullopt, std::nullopt, "1001", 1}, std::nullopt},
      {"not root", {false, "4321", "1000", "1001", 77}, std::nullopt},
      {"started otherwise", {true, std::nullopt, std::nullopt, std::nullopt, 77}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ElevationInvoker> invoker = ElevationInvokerFrom(c.sources);
    // Stops at a mismatch, because the lines below read `expected` whenever there is an invoker.
    ASSERT_EQ(c.expected.has_value(), invoker.has_value()) << c.what;
    if (invoker) {
      EXPECT_EQ(c.expected->first, invoker->pid) << c.what;
      EXPECT_EQ(c.expected->second, invoker->uid) << c.what;
    }
  }
}

}  // namespace
}  // namespace platform
