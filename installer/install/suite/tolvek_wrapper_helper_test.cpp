/*
 * Runs the helper against a real loaded library while the test itself plays the desktop service on
 * a socket. The fixture points ZOV_TOLVEK_HUB at a path in a temporary folder and turns each
 * routed message into a text entry that can be compared. The cases cover starting and closing,
 * traffic in both directions, and peers that run as another user. Routes run on the library's
 * thread, so what they share with the test is atomic or guarded by mutex_.
 */
#include "installer/install/suite/tolvek_wrapper_helper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "installer/install/suite/suite_test_support.h"
#include "standins/tolvek_wrapper/tolvek_hub.h"
#include "tests/support/file_test_folder.h"

namespace {

using suite_test::Eventually;
namespace msg = suite_messages;

// Serves as both uid and gid of the forked children that play another user.
constexpr uid_t kNobody = 65534;

// One packet from `fd` within two seconds.
std::optional<tolvek_hub::Packet> Receive(int fd) {
  pollfd ready{fd, POLLIN, 0};
  // poll gives 0 on a time-out and -1 on an error; both count as no packet.
  if (poll(&ready, 1, 2000) != 1) return std::nullopt;
  bool closed = false;
  return tolvek_hub::ReceivePacket(fd, closed);
}

class TolvekWrapperHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hubPath_ = std::string(folder_.path()) + "/hub/socket";
    setenv("ZOV_TOLVEK_HUB", hubPath_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZOV_TOLVEK_HUB"); }

  // The helper can't be copied or moved; returning it works because the result is built directly
  // in the caller's variable.
  TolvekWrapperHelper MakeHelper(const std::string& path = ZOV_TOLVEK_WRAPPER_LIBRARY) {
    return TolvekWrapperHelper(
        [this] {
          // Counted because a message dropped at shutdown leaves no entry in routed_.
          ++asked_;
          return shuttingDown_.load();
        },
        path);
  }

  void Route(TolvekWrapperHelper& helper) {
    helper.setRoutes({[this](const std::string& data) { add("deployment " + data); },
                      [this] { add("appsLoaded"); },
                      [this](int type, const std::string& text) {
                        add("appsBL " + std::to_string(type) + " " + text);
                      }});
  }
  void add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    routed_.push_back(entry);
  }
  std::vector<std::string> routed() {
    std::lock_guard lock(mutex_);
    return routed_;
  }

  file_test::TempFolder folder_;
  std::string hubPath_;
  std::atomic<bool> shuttingDown_{false};
  std::atomic<int> asked_{0};
  std::mutex mutex_;
  std::vector<std::string> routed_;
};

TEST_F(TolvekWrapperHelperTest, LibraryThatCannotServeFailsTheStart) {
  // These temporary helpers are destroyed right after a failed start, so close() also runs here
  // without a started library.
  EXPECT_FALSE(MakeHelper(std::string(folder_.path()) + "/missing.dylib").initialize());
  // A library without the message functions.
  EXPECT_FALSE(MakeHelper(ZOV_DORN_TEST_LIBRARY).initialize());

  TolvekWrapperHelper helper = MakeHelper();
  ASSERT_TRUE(helper.initialize());
  EXPECT_TRUE(helper.initialize());
  helper.close();
  // Closing is final: the same helper can't be started a second time.
  EXPECT_FALSE(helper.initialize());
}

TEST_F(TolvekWrapperHelperTest, MessagesTravelBothWaysThroughTheHub) {
  TolvekWrapperHelper helper = MakeHelper();
  Route(helper);
  ASSERT_TRUE(helper.initialize());
  // Sent before the desktop service is up: it waits in the library.
  helper.sendSuiteMessage(msg::kRegister, "");

  const int listener = tolvek_hub::Listen(hubPath_);
  ASSERT_GE(listener, 0);
  const int hub = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(hub, 0);
  EXPECT_TRUE(tolvek_hub::PeerIsTrusted(hub));
  // The library introduces itself with the client name before the queued message follows, so the
  // packets are read in this order.
  const auto hello = Receive(hub);
  ASSERT_TRUE(hello);
  EXPECT_EQ(tolvek_hub::kHello, hello->kind);
  EXPECT_EQ("OVDI", hello->name);
  const auto registration = Receive(hub);
  ASSERT_TRUE(registration);
  EXPECT_EQ(msg::kRegister, registration->name);
  EXPECT_EQ("", registration->data);
  EXPECT_EQ("ZDCS", registration->target);

  // Five messages make four entries, since the last name has no route. The acknowledgement's data
  // isn't passed on, hence "appsBL 0 " with nothing after the space.
  for (const char* name : {msg::kRegistrationAck, msg::kStatus, msg::kDeploymentEvent,
                           msg::kAppsUILoaded, "tolvek.SuiteMessage.zovc.apps.other"}) {
    ASSERT_TRUE(tolvek_hub::SendPacket(hub, {tolvek_hub::kMessage, name, "<x/>", ""}));
  }
  const std::vector<std::string> expected = {"appsBL 0 ", "appsBL 1 <x/>", "deployment <x/>",
                                             "appsLoaded"};
  ASSERT_TRUE(Eventually([&] { return routed().size() >= expected.size(); }));

  // Once the program ends, nothing more is routed; once closed, the library leaves the hub.
  shuttingDown_ = true;
  const int asked = asked_;
  ASSERT_TRUE(tolvek_hub::SendPacket(hub, {tolvek_hub::kMessage, msg::kStatus, "<y/>", ""}));
  ASSERT_TRUE(Eventually([&] { return asked_ > asked; }));
  helper.close();
  // Compared after close(), when no route can run any more, so an entry made late by the unknown
  // name or by <y/> would show up here.
  EXPECT_EQ(expected, routed());
  bool closed = false;
  pollfd ready{hub, POLLIN, 0};
  ASSERT_EQ(1, poll(&ready, 1, 2000));
  EXPECT_FALSE(tolvek_hub::ReceivePacket(hub, closed));
  EXPECT_TRUE(closed);
  close(hub);
  close(listener);
}

// A hub or a client of another user is never spoken to.
TEST_F(TolvekWrapperHelperTest, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";

  // The library refuses a hub that another user runs.
  const std::string foreignHub = "/tmp/zov-tolvek-test-" + std::to_string(getpid()) + "/socket";
  setenv("ZOV_TOLVEK_HUB", foreignHub.c_str(), 1);
  // A fork copies only the calling thread, so both forks in this test happen while no helper is
  // running.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the uid is given up, the process may no longer change its gid.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    const int listener = tolvek_hub::Listen(foreignHub);
    if (listener < 0) _exit(4);
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 3000) != 1) _exit(5);
    const int fd = accept(listener, nullptr, nullptr);
    const auto packet = Receive(fd);
    // 0 means that the library connected but sent no packet; 1 means that it spoke to the foreign
    // hub. The other codes tell which step of the setup failed.
    _exit(packet ? 1 : 0);
  }
  TolvekWrapperHelper helper = MakeHelper();
  ASSERT_TRUE(helper.initialize());
  int status = 0;
  // The helper stays open until the child has ended, so that its connection attempt can reach the
  // child's listener.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  helper.close();
  std::filesystem::remove_all(std::filesystem::path(foreignHub).parent_path());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  // The hub refuses a client that another user runs.
  const int listener = tolvek_hub::Listen(hubPath_);
  ASSERT_GE(listener, 0);
  // The other user needs search permission on both folders and write permission on the socket;
  // otherwise its connect would fail before the peer check is reached.
  chmod(folder_.path().c_str(), 0711);
  chmod((std::string(folder_.path()) + "/hub").c_str(), 0711);
  chmod(hubPath_.c_str(), 0777);
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    const int fd = tolvek_hub::Connect(hubPath_);
    if (fd < 0) _exit(4);
    // Keeps the client alive while the parent checks it; the parent's close(fd) ends this wait
    // early.
    pollfd hangUp{fd, POLLIN, 0};
    poll(&hangUp, 1, 3000);
    _exit(0);
  }
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(tolvek_hub::PeerIsTrusted(fd));
  close(fd);
  ASSERT_EQ(client, waitpid(client, &status, 0));
  // Exit code 4 would mean that the client never connected, so 0 shows that a live connection was
  // checked.
  EXPECT_EQ(0, WEXITSTATUS(status));
  close(listener);
}

}  // namespace
