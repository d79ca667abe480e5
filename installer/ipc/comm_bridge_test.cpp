#include "installer/ipc/comm_bridge.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/text/string_utils.h"
#include "foundation/threads/testdata/forked_child.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ForkedChild;

constexpr char kPeerGone[] = "Pipe is closed on other end or is invalid";

// A writer still waits some seconds for a busy reader to make room, and an opening asked to wait
// a minute for its peer (120 tries) waits 12 s.
CommBridgeTiming FastTiming() {
  CommBridgeTiming timing;
  timing.openRetryPause = 100ms;
  timing.writeRetryPause = 2ms;
  timing.headerPause = 1ms;
  timing.bodyPause = 100us;
  return timing;
}

// For a peer that reads nothing: a writer gives up in a fraction of a second.
CommBridgeTiming QuickToGiveUpTiming() {
  CommBridgeTiming timing = FastTiming();
  timing.writeRetryPause = 100us;
  return timing;
}

// Polls until a packet or the end of the conversation arrives: 0 or -4, 1 after a minute.
int NextPacket(CommBridge& bridge, CBPacket& packet) {
  int result = 1;
  testing_support::WaitFor([&] { return (result = bridge.ReadPacket(packet)) != 1; });
  return result;
}

// A bridge name of its own per test, and its FIFOs removed afterwards.
class CommBridgeTest : public testing::Test {
 protected:
  CommBridgeTest() {
    std::string guid;
    StringUtils::utilCreateGUID(guid);
    name_ = "zov-bridge-test-" + guid;
  }
  ~CommBridgeTest() override {
    unlink(inPath().c_str());
    unlink(outPath().c_str());
  }

  std::string inPath() const { return "/tmp/" + name_ + "_IN"; }
  std::string outPath() const { return "/tmp/" + name_ + "_OUT"; }

  std::string name_;
};

// A peer made of bare descriptors, for bytes a bridge would never send. The bridge under test
// takes context 1: it reads "_IN" and writes "_OUT".
class RawPeerTest : public CommBridgeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(CommBridge::createPipes(1, name_), 0);
    peerRead_.Reset(open(outPath().c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_EQ(bridge_.initCommBridge(1, name_, false, 0), 0);
    peerWrite_.Reset(open(inPath().c_str(), O_WRONLY));
    ASSERT_TRUE(peerWrite_.IsValid());
  }

  void SendRaw(const std::string& bytes) {
    ASSERT_EQ(write(peerWrite_.Get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  static std::string Header(int32_t id, int32_t length) {
    const auto bytes = EncodeCBHeader({id, kCBSecondWord, length});
    return std::string(bytes.begin(), bytes.end());
  }

  CommBridge bridge_{QuickToGiveUpTiming()};
  ScopedFd peerRead_;
  ScopedFd peerWrite_;
};

class CommBridgePairTest : public CommBridgeTest,
                           public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(CommBridgePairTest, PacketsTravelBothWaysUpToTheSizeLimit) {
  const auto [ownContext, peerContext] = GetParam();
  // The peer echoes every packet with its id raised by 100 and leaves after id 99.
  ForkedChild peer([&, peerContext = peerContext](ForkedChild&) {
    CommBridge bridge(FastTiming());
    if (bridge.initCommBridge(peerContext, name_, true, 60000) != 0) return 1;
    CBPacket packet;
    while (NextPacket(bridge, packet) == 0) {
      if (packet.packetId == CB_PktID_Terminate) return 2;
      if (bridge.writePacket(MakeCBPacket(packet.packetId + 100, packet.text)) != 0) return 3;
      if (packet.packetId == 99) return bridge.closeBridge();
    }
    return 4;
  });
  ASSERT_TRUE(peer.started());

  CommBridge bridge(FastTiming());
  ASSERT_EQ(bridge.initCommBridge(ownContext, name_, true, 60000), 0);
  const std::string largest(kCBMaxDataLength - 1, 'x');
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(1, "hello")), 0);
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(2, "")), 0);
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(3, largest)), 0);
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(5, largest + "y")), 2);
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(99, "bye")), 0);

  const std::vector<std::pair<int32_t, std::string>> expected{
      {101, "hello"}, {102, ""}, {103, largest}, {199, "bye"}};
  for (const auto& [id, text] : expected) {
    CBPacket packet;
    ASSERT_EQ(NextPacket(bridge, packet), 0);
    EXPECT_EQ(packet.packetId, id);
    EXPECT_EQ(packet.secondWord, kCBSecondWord);
    EXPECT_EQ(packet.length, static_cast<int32_t>(text.size() + 1));
    EXPECT_TRUE(packet.text == text) << "packet " << id;
  }
  EXPECT_EQ(peer.Wait(), 0);

  // The peer's exit ends the conversation after everything it sent.
  CBPacket packet;
  ASSERT_EQ(NextPacket(bridge, packet), 0);
  EXPECT_EQ(packet.packetId, CB_PktID_Terminate);
  EXPECT_EQ(packet.text, kPeerGone);
  EXPECT_EQ(bridge.ReadPacket(packet), -4);
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(1, "late")), -4);
  EXPECT_EQ(bridge.closeBridge(), 0);
}

INSTANTIATE_TEST_SUITE_P(Contexts, CommBridgePairTest,
                         testing::Values(std::make_tuple(1, 3), std::make_tuple(4, 2)));

TEST_F(CommBridgeTest, PeerThatOpensLateIsWaitedFor) {
  ForkedChild peer([&](ForkedChild&) {
    std::this_thread::sleep_for(300ms);
    CommBridge bridge(FastTiming());
    if (bridge.initCommBridge(3, name_, true, 60000) != 0) return 1;
    // Before the first packet the other side's write end may still be opening.
    CBPacket packet;
    if (NextPacket(bridge, packet) != 0 || packet.text != "first") return 2;
    if (bridge.writePacket(MakeCBPacket(7, "answer")) != 0) return 3;
    return NextPacket(bridge, packet) == 0 && packet.packetId == CB_PktID_Terminate ? 0 : 4;
  });
  ASSERT_TRUE(peer.started());

  // Our write end opens a good while after the peer's reader has started.
  CommBridgeTiming slowToOpen = FastTiming();
  slowToOpen.openRetryPause = 200ms;
  CommBridge bridge(slowToOpen);
  ASSERT_EQ(bridge.initCommBridge(1, name_, true, 60000), 0);
  ASSERT_EQ(bridge.writePacket(MakeCBPacket(6, "first")), 0);
  CBPacket packet;
  ASSERT_EQ(NextPacket(bridge, packet), 0);
  EXPECT_EQ(packet.text, "answer");
  EXPECT_EQ(bridge.closeBridge(), 0);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(CommBridgeTest, OpeningRules) {
  CommBridge bridge(FastTiming());
  CBPacket packet;
  EXPECT_EQ(bridge.ReadPacket(packet), -4);

  EXPECT_EQ(bridge.initCommBridge(1, "", true, 60000), 249);
  for (const int context : {0, 5}) {
    EXPECT_EQ(bridge.initCommBridge(context, name_, true, 60000), 249);
    EXPECT_NE(access(inPath().c_str(), F_OK), 0);
    EXPECT_NE(access(outPath().c_str(), F_OK), 0);
  }

  // Nobody reads the other FIFO: one try without waiting, none with a time-out below one try.
  EXPECT_EQ(bridge.initCommBridge(1, name_, false, 60000), 4);
  EXPECT_EQ(bridge.initCommBridge(1, name_, true, 499), 4);
  EXPECT_FALSE(bridge.isOpen());
  struct stat status {};
  ASSERT_EQ(stat(inPath().c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const ScopedFd peerRead(open(outPath().c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_EQ(bridge.initCommBridge(1, name_, false, 0), 0);
  EXPECT_EQ(bridge.ReadPacket(packet), 1);
  EXPECT_EQ(packet.packetId, kCBEmptyPacketId);
  EXPECT_EQ(packet.secondWord, kCBSecondWord);
  EXPECT_EQ(packet.length, 0);
  EXPECT_EQ(packet.text, "");

  EXPECT_EQ(bridge.initCommBridge(3, name_, false, 0), 5);
  EXPECT_TRUE(bridge.isOpen());
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(1, "still open")), 0);
  EXPECT_EQ(bridge.closeBridge(), 0);
  EXPECT_FALSE(bridge.isOpen());
}

TEST_F(CommBridgeTest, PairLivesInTheOwnersFolder) {
  file_test::TempFolder folder;
  CommBridge bridge(FastTiming(), folder.path());
  ASSERT_EQ(CommBridge::createPipes(1, name_, folder.path()), 0);
  const ScopedFd peerRead(open((folder / name_ + "_OUT").c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(peerRead.IsValid());
  ASSERT_EQ(bridge.initCommBridge(1, name_, false, 0), 0);
  EXPECT_EQ(access(inPath().c_str(), F_OK), -1) << "nothing in /tmp";
  EXPECT_EQ(bridge.closeBridge(), 0);
}

// The owner's other thread gives up the bridge while its opening waits for a peer that never
// comes: the opening ends at once instead of after its time-out, and so does every later one.
TEST_F(CommBridgeTest, AbandonedOpeningStopsWaiting) {
  CommBridge bridge;  // one try every 500 ms: 120 tries for a minute
  std::thread abandoner([&bridge] {
    std::this_thread::sleep_for(100ms);
    bridge.abandon();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge.initCommBridge(1, name_, true, 60000), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  abandoner.join();

  const ScopedFd peerRead(open(outPath().c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_EQ(bridge.initCommBridge(1, name_, true, 60000), 4) << "even with a peer there";
  EXPECT_FALSE(bridge.isOpen());
}

TEST_F(CommBridgeTest, ClosingWhileTheReaderWaitsReturnsPromptly) {
  ForkedChild peer([&](ForkedChild& self) {
    CommBridge bridge(FastTiming());
    if (bridge.initCommBridge(3, name_, true, 60000) != 0) return 1;
    self.Send('o');
    // Our write end stays open and silent, so the other reader waits for data.
    CBPacket packet;
    if (NextPacket(bridge, packet) != 0 || packet.packetId != CB_PktID_Terminate) return 2;
    return packet.text == kPeerGone ? 0 : 3;
  });
  ASSERT_TRUE(peer.started());

  CommBridge bridge;
  ASSERT_EQ(bridge.initCommBridge(1, name_, true, 60000), 0);
  ASSERT_EQ(peer.Receive(), 'o');
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge.closeBridge(), 0);
  // A reader left waiting would hang here; a bound far above any scheduling delay tells it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(RawPeerTest, TextIsCutAtItsFirstNul) {
  SendRaw(Header(7, 6) + std::string("ab\0cd\0", 6) + Header(8, 3) + std::string("ok\0", 3));
  CBPacket packet;
  ASSERT_EQ(NextPacket(bridge_, packet), 0);
  EXPECT_EQ(packet.packetId, 7);
  EXPECT_EQ(packet.text, "ab");
  EXPECT_EQ(packet.length, 3);
  ASSERT_EQ(NextPacket(bridge_, packet), 0);
  EXPECT_EQ(packet.text, "ok");
}

TEST_F(RawPeerTest, InvalidHeadersEndTheConversation) {
  const std::vector<std::string> headers{Header(1, 0), Header(1, kCBMaxDataLength + 1),
                                         Header(1, -1), Header(1, 5).substr(0, 6)};
  for (const std::string& bytes : headers) {
    SendRaw(bytes);
    CBPacket packet;
    ASSERT_EQ(NextPacket(bridge_, packet), 0);
    EXPECT_EQ(packet.packetId, CB_PktID_Terminate);
    EXPECT_EQ(packet.text, kPeerGone);
    EXPECT_EQ(bridge_.ReadPacket(packet), -4);
    // The same FIFOs open again for the next case.
    EXPECT_EQ(bridge_.closeBridge(), 0);
    ASSERT_EQ(bridge_.initCommBridge(1, name_, false, 0), 0);
  }

  // What an earlier opening left unread is dropped when the bridge opens again.
  SendRaw(Header(1, 0));
  EXPECT_TRUE(testing_support::WaitFor([&] { return !bridge_.isOpen(); }));
  EXPECT_EQ(bridge_.closeBridge(), 0);
  ASSERT_EQ(bridge_.initCommBridge(1, name_, false, 0), 0);
  CBPacket packet;
  EXPECT_EQ(bridge_.ReadPacket(packet), 1);
}

// The owner is told of each packet on the reader's thread and takes everything queued. Once it
// has the terminate packet the bridge says "closed", never "open, nothing queued".
TEST_F(RawPeerTest, TheEndOfTheConversationComesWithTheBridgeClosed) {
  struct Seen {
    CommBridge* bridge;
    std::vector<int32_t> packetIds;
    std::vector<int> afterwards;
  } seen{&bridge_, {}, {}};
  const auto takeAll = [](void* data) {
    auto* seen = static_cast<Seen*>(data);
    CBPacket packet;
    int result;
    while ((result = seen->bridge->ReadPacket(packet)) == 0) seen->packetIds.push_back(packet.packetId);
    seen->afterwards.push_back(result);
  };
  ASSERT_EQ(bridge_.closeBridge(), 0);
  ASSERT_EQ(bridge_.initCommBridge(1, name_, false, 0, takeAll, &seen), 0);

  SendRaw(Header(7, 3) + std::string("ok\0", 3) + Header(1, 0));
  EXPECT_TRUE(testing_support::WaitFor([&] { return !bridge_.isOpen(); }));
  // Joins the reader, and with it every call of takeAll.
  EXPECT_EQ(bridge_.closeBridge(), 0);
  EXPECT_THAT(seen.packetIds, testing::ElementsAre(7, CB_PktID_Terminate));
  EXPECT_THAT(seen.afterwards, testing::ElementsAre(1, -4));
}

TEST_F(RawPeerTest, PeerThatReadsNothing) {
  const int capacity = fcntl(peerRead_.Get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 12);
  // Exactly fills the pipe; then not even a header fits and the bridge stays open.
  ASSERT_EQ(bridge_.writePacket(MakeCBPacket(1, std::string(capacity - 13, 'a'))), 0);
  EXPECT_EQ(bridge_.writePacket(MakeCBPacket(2, "x")), 3);
  EXPECT_TRUE(bridge_.isOpen());

  std::string drained(capacity, '\0');
  ASSERT_EQ(read(peerRead_.Get(), drained.data(), drained.size()), capacity);
  EXPECT_EQ(bridge_.writePacket(MakeCBPacket(3, "y")), 0);

  // A body that never fits: the bridge closes and says why.
  EXPECT_EQ(bridge_.writePacket(MakeCBPacket(4, std::string(kCBMaxDataLength - 1, 'b'))), -1);
  EXPECT_FALSE(bridge_.isOpen());
  CBPacket packet;
  ASSERT_EQ(bridge_.ReadPacket(packet), 0);
  EXPECT_EQ(packet.packetId, CB_PktID_Terminate);
  EXPECT_EQ(packet.text, "Error in sending the data to the pipe");
  EXPECT_EQ(bridge_.ReadPacket(packet), -4);
}

TEST_F(RawPeerTest, WritingAfterThePeerLeftFailsWithoutASignal) {
  peerRead_.Reset();
  EXPECT_EQ(bridge_.writePacket(MakeCBPacket(1, "nobody")), -1);
  CBPacket packet;
  ASSERT_EQ(bridge_.ReadPacket(packet), 0);
  EXPECT_EQ(packet.text, "Error in sending the data to the pipe");
}

// What is planted at the path the bridge opens, before it opens it.
enum class Plant { kLinkToFifo, kRegularFile, kOpenToOthers, kOtherOwner };

std::string PlantName(const testing::TestParamInfo<std::tuple<Plant, bool>>& info) {
  static const char* const kNames[] = {"LinkToFifo", "RegularFile", "OpenToOthers", "OtherOwner"};
  return std::string(kNames[static_cast<int>(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "AtReadPath" : "AtWritePath");
}

class UnsafeFifoTest : public CommBridgeTest,
                       public testing::WithParamInterface<std::tuple<Plant, bool>> {};

TEST_P(UnsafeFifoTest, IsRefused) {
  const auto [plant, atReadPath] = GetParam();
  if (plant == Plant::kOtherOwner && !file_test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  const std::string path = atReadPath ? inPath() : outPath();
  file_test::TempFolder folder;
  const std::string target = folder / "fifo";
  ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
  switch (plant) {
    case Plant::kLinkToFifo:
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      break;
    case Plant::kRegularFile:
      file_test::WriteFile(path, "");
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
      break;
    case Plant::kOpenToOthers:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      ASSERT_EQ(chmod(path.c_str(), 0622), 0);
      break;
    case Plant::kOtherOwner: {
      ForkedChild other([&](ForkedChild&) {
        if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) return 1;
        return mkfifo(path.c_str(), 0600) == 0 ? 0 : 2;
      });
      ASSERT_EQ(other.Wait(), 0);
      break;
    }
  }
  // Someone reads the other FIFO, so only the planted file can make opening fail.
  ScopedFd peerRead;
  if (atReadPath) {
    ASSERT_EQ(mkfifo(outPath().c_str(), 0600), 0);
    peerRead.Reset(open(outPath().c_str(), O_RDONLY | O_NONBLOCK));
  }
  CommBridge bridge(FastTiming());
  EXPECT_EQ(bridge.initCommBridge(1, name_, true, 1000), 250);
  EXPECT_FALSE(bridge.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Plants, UnsafeFifoTest,
                         testing::Combine(testing::Values(Plant::kLinkToFifo, Plant::kRegularFile,
                                                          Plant::kOpenToOthers,
                                                          Plant::kOtherOwner),
                                          testing::Bool()),
                         PlantName);

TEST_F(CommBridgeTest, RootPeerOpensThePairAnUnprivilegedUserMade) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  ForkedChild user([&](ForkedChild& self) {
    if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) return 1;
    if (CommBridge::createPipes(1, name_) != 0) return 2;
    self.Send('c');
    CommBridge bridge(FastTiming());
    if (bridge.initCommBridge(1, name_, true, 60000) != 0) return 3;
    if (bridge.writePacket(MakeCBPacket(1, "from the user")) != 0) return 4;
    CBPacket packet;
    return NextPacket(bridge, packet) == 0 && packet.text == "from root" ? 0 : 5;
  });
  ASSERT_TRUE(user.started());
  ASSERT_EQ(user.Receive(), 'c');

  CommBridge bridge(FastTiming());
  EXPECT_EQ(bridge.initCommBridge(3, name_, true, 1000), 250);
  bridge.acceptPipesOwnedBy(file_test::kOtherUid);
  ASSERT_EQ(bridge.initCommBridge(3, name_, true, 60000), 0);
  CBPacket packet;
  ASSERT_EQ(NextPacket(bridge, packet), 0);
  EXPECT_EQ(packet.text, "from the user");
  EXPECT_EQ(bridge.writePacket(MakeCBPacket(2, "from root")), 0);
  EXPECT_EQ(user.Wait(), 0);
  EXPECT_EQ(bridge.closeBridge(), 0);
}

}  // namespace
