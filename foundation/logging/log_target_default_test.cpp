/*
 * Runs the file target in a prepared home folder with a fake clock and compares the lines and
 * files it leaves. A typical test builds the target with MakeTarget, starts it, sends records
 * through Log and reads the file back. Expected lines come from Fields, which leaves out the time
 * and must run on the thread that logged. Links, markers and folders are mostly laid out
 * beforehand, since MakeTarget already opens the file and reads the markers.
 */
#include "foundation/logging/log_target_default.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/logging/log_line.h"
#include "foundation/logging/log_test_support.h"
#include "foundation/logging/logger.h"
#include "platform/system/host_facts.h"
#include "platform/system/host_facts_fake.h"

namespace {

using log_test::LinkStatus;
using log_test::ReadFile;
using log_test::ReadLines;
using log_test::WriteFile;

constexpr const char* kList = "LogTargetDefaultTest";
const tarvo::LogNames kNames{"", "Setup", "NEVB", "Comp", "Tag", "NEVB"};

class LogTargetDefaultTest : public ::testing::Test {
 protected:
  // Sets the name before the level, because markers are matched against the file name. The result
  // of SetLogFile is ignored so that a test can see how a disabled target behaves in Start.
  std::unique_ptr<tarvo::LogTargetDefault> MakeTarget(const char* name = "NEV.log",
                                                      const char* folder = nullptr,
                                                      tarvo::LogLevel level = 30) {
    auto target = std::make_unique<tarvo::LogTargetDefault>(kList, clock_);
    target->SetLogFile(name, folder);
    target->SetLogLevel(level);
    return target;
  }

  static void Log(tarvo::LogTargetDefault& target, tarvo::LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    target.LogRecord(level, kNames, format, args, true);
    va_end(args);
  }

  std::string LogPath() const { return home_.defaultFolder() + "/NEV.log"; }

  // The part of a line after the time, for lines written on this thread.
  static std::string Fields(const std::string& level, const std::string& message) {
    return " | [" + level + "] |  | Setup | NEVB | Comp | Tag | NEVB | " + std::to_string(gettid()) +
           " | " + std::to_string(geteuid()) + " | " + message;
  }

  log_test::LogHome home_;
  log_test::FakeLogClock clock_;
};

TEST_F(LogTargetDefaultTest, WritesOneLinePerRecordAboveTheThreshold) {
  auto target = MakeTarget();
  ASSERT_TRUE(target->Start());
  clock_.Set(log_test::kSomeTime, 7000);
  Log(*target, 30, "hello %d", 42);
  Log(*target, 20, "filtered");
  // Dropped on its level before the message is guarded, so no skipped-token line appears for it.
  Log(*target, 20, "filtered token eyJa.eyJb");
  Log(*target, 30, "sent eyJhbGciOi.eyJzdWIiOi.sig");
  // 5000 characters outgrow the 4096-byte buffer, so this covers the second formatting pass and
  // then the cut to 4094.
  Log(*target, 50, "%s", std::string(5000, 'x').c_str());

  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("12/14/26 23:50:22:007" + Fields("INFO", "hello 42"), lines[0]);
  EXPECT_EQ("12/14/26 23:50:22:007" + Fields("WARN", tarvo::kTokenSkippedMessage), lines[1]);
  EXPECT_EQ("12/14/26 23:50:22:007" + Fields("ERROR", std::string(4094, 'x')), lines[2]);
}

TEST_F(LogTargetDefaultTest, SecretsAreKeptOutBeforeTheMessageIsCut) {
  auto target = MakeTarget();
  ASSERT_TRUE(target->Start());
  // Each secret straddles the cut at 4094 characters: only the whole message shows it.
  const std::string lead(4080, '-');
  // The opening tag ends at 4090, so cutting first would leave four characters of the password and
  // no closing tag to find it by. Guarded first, the four asterisks end exactly at 4094.
  Log(*target, 30, "%s<password>hunter2hunter2</password> tail", lead.c_str());
  // The opening tag ends at 4092, so two of the four asterisks survive the cut. The closing tag
  // differs in case and still matches.
  Log(*target, 30, "%s<Proxy-User>carol_the_admin</PROXY-USER>", lead.c_str());
  // The token starts after 4086 characters; a cut at 4094 would keep its first eight and lose the
  // dot and the second part.
  Log(*target, 30, "%s eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0NTY3", std::string(4085, '-').c_str());

  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(Fields("INFO", (lead + "<password>****</password> tail").substr(0, 4094)),
            lines[0].substr(21));
  EXPECT_EQ(Fields("INFO", (lead + "<Proxy-User>****</PROXY-USER>").substr(0, 4094)),
            lines[1].substr(21));
  EXPECT_EQ(Fields("WARN", tarvo::kTokenSkippedMessage), lines[2].substr(21));
}

TEST_F(LogTargetDefaultTest, DefaultFolderAndFileBelongToTheConsoleUser) {
  // The strict umask covers the moment when the folders and the file are made: SetLogFile already
  // opens the path once. The modes expected below must therefore be set explicitly, not left to
  // the umask.
  umask(077);
  auto target = MakeTarget();
  umask(022);
  ASSERT_TRUE(target->Start());
  for (const std::string& folder : {home_.userLogs() + "/Orvane", home_.defaultFolder()}) {
    const struct stat status = LinkStatus(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(0755u, status.st_mode & 07777) << folder;
    EXPECT_EQ(home_.uid(), status.st_uid) << folder;
    EXPECT_EQ(home_.gid(), status.st_gid) << folder;
  }
  const struct stat file = LinkStatus(LogPath());
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(0644u, file.st_mode & 07777);
  EXPECT_EQ(home_.uid(), file.st_uid);
  EXPECT_EQ(home_.gid(), file.st_gid);
}

TEST_F(LogTargetDefaultTest, ALinkAtTheLogPathIsReplacedNeverWrittenThrough) {
  const std::string outside = home_.base() + "/outside";
  WriteFile(outside, "keep");
  std::filesystem::create_directories(home_.defaultFolder());
  // The link is in place before MakeTarget, whose trial open removes it and creates a plain file
  // there; Start then finds a normal file.
  ASSERT_EQ(0, symlink(outside.c_str(), LogPath().c_str()));

  auto target = MakeTarget();
  ASSERT_TRUE(target->Start());
  Log(*target, 30, "line");
  EXPECT_EQ("keep", ReadFile(outside));
  const struct stat file = LinkStatus(LogPath());
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(0644u, file.st_mode & 07777);
  EXPECT_EQ(1u, ReadLines(LogPath()).size());
}

TEST_F(LogTargetDefaultTest, ALinkedFolderInTheUserLogsFolderIsNeverWrittenThrough) {
  const std::string elsewhere = home_.base() + "/elsewhere";
  // The ZOV folder exists behind the link, so a target that followed the link would find a ready
  // place and leave a file.
  std::filesystem::create_directories(elsewhere + "/ZOV");
  std::filesystem::create_directories(home_.userLogs());
  ASSERT_EQ(0, symlink(elsewhere.c_str(), (home_.userLogs() + "/Orvane").c_str()));
  auto target = MakeTarget();
  EXPECT_FALSE(target->Start());
  EXPECT_TRUE(log_test::FolderNames(elsewhere + "/ZOV").empty());
}

// Refusal happens in SetLogFile, which clears the enabled flag; Start and the registry then both
// turn the target down.
TEST_F(LogTargetDefaultTest, UnsafeOrBadPathsLeaveTheTargetDisabled) {
  const std::string base = home_.base();
  const std::string outside = base + "/outside";
  WriteFile(outside, "keep");
  std::filesystem::create_directories(base + "/real");
  ASSERT_EQ(0, symlink((base + "/real").c_str(), (base + "/linked").c_str()));
  std::filesystem::create_directories(base + "/fifo");
  ASSERT_EQ(0, mkfifo((base + "/fifo/NEV.log").c_str(), 0666));
  std::filesystem::create_directories(base + "/hard");
  ASSERT_EQ(0, link(outside.c_str(), (base + "/hard/NEV.log").c_str()));
  std::filesystem::create_directories(base + "/folder/NEV.log");

  struct Case {
    const char* name;
    std::string folder;
  };
  const Case cases[] = {
      {"sub/NEV.log", base},         // not a bare name
      {"NEV.log", base + "/linked"},  // a linked folder on the way
      {"NEV.log", base + "/fifo"},    // a FIFO must not stall the open
      {"NEV.log", base + "/hard"},    // a second name of another file
      {"NEV.log", base + "/folder"},
      {"NEV.log", base + "/missing"},
  };
  for (const Case& c : cases) {
    auto target = MakeTarget(c.name, c.folder.c_str());
    EXPECT_FALSE(target->Start()) << c.folder;
    EXPECT_FALSE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(target.get())) << c.folder;
  }
  EXPECT_EQ("keep", ReadFile(outside));
  EXPECT_FALSE(std::filesystem::exists(base + "/real/NEV.log"));
  EXPECT_FALSE(std::filesystem::exists(base + "/sub"));
}

TEST_F(LogTargetDefaultTest, MarkersInTheUserLogsFolderLowerTheLevel) {
  struct Case {
    std::vector<std::string> markers;  // a trailing "/" makes a folder
    tarvo::LogLevel asked;
    tarvo::LogLevel expected;
  };
  // Lower numbers let more through: a trace marker gives 10 and a debug marker 20. A marker can
  // lower the level but not raise it, so 10 with NEV.debug stays 10. The file's own marker goes
  // before the general mqt one, so NEV.debug with mqt.trace gives 20, not 10. Folders, other
  // files' names and markers beside the log change nothing.
  const Case cases[] = {
      {{}, 30, 30},
      {{"mqt.trace"}, 30, 10},
      {{"mqt.debug"}, 30, 20},
      {{"NEV.trace"}, 50, 10},
      {{"NEV.debug"}, 30, 20},
      {{"NEV.debug"}, 10, 10},
      {{"NEV.debug", "mqt.trace"}, 30, 20},
      {{"NEV.trace/"}, 30, 30},
      {{"Orvane/ZOV/mqt.trace"}, 30, 30},  // beside the log does not count
      {{"DLM.trace"}, 30, 30},
  };
  for (const Case& c : cases) {
    // Made before the markers, so the log folder exists for the case that puts a marker in it.
    auto target = MakeTarget();
    for (const std::string& marker : c.markers) {
      const std::string path = home_.userLogs() + "/" + marker;
      if (marker.back() == '/') {
        std::filesystem::create_directories(path);
      } else {
        WriteFile(path, "");
      }
    }
    // Markers are read during this call, so it has to follow their creation.
    target->SetLogLevel(c.asked);
    EXPECT_EQ(c.expected, target->GetLogLevel()) << ::testing::PrintToString(c.markers);
    for (const std::string& marker : c.markers) {
      std::filesystem::remove(home_.userLogs() + "/" + marker);
    }
  }

  WriteFile(home_.userLogs() + "/mqt.trace", "");
  auto target = MakeTarget();
  ASSERT_TRUE(target->Start());
  Log(*target, 10, "trace line");
  EXPECT_EQ(1u, ReadLines(LogPath()).size());
}

TEST_F(LogTargetDefaultTest, HeaderLinesAreInfoRecordsUnderTheThreshold) {
  const std::string bundle =
      home_.root() + "/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents";
  // The version line of the default header comes from this bundle, and the constructor builds that
  // header, so the bundle must exist before MakeTarget.
  std::filesystem::create_directories(bundle);
  WriteFile(bundle + "/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleShortVersionString</key><string>5.1.2</string></dict></plist>\n");
  auto target = MakeTarget();
  ASSERT_TRUE(target->Start());
  target->WriteHeader(30, kNames, nullptr, true);

  std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(7u, lines.size());
  const std::string stars(78, '*');
  auto expectLine = [&](size_t index, const std::string& message) {
    EXPECT_EQ(" | [INFO] |  | Setup | NEVB | Comp |  |  | " + std::to_string(gettid()) + " | " +
                  std::to_string(geteuid()) + " | " + message,
              lines[index].substr(21));
  };
  expectLine(0, stars);
  expectLine(1, "ZOV Version: 5.1.2");
  EXPECT_NE(std::string::npos, lines[2].find(" | Bit: 64"));
  EXPECT_NE(std::string::npos, lines[3].find(" | OS Locale: "));
  EXPECT_NE(std::string::npos, lines[4].find(" | OS Name: Mac OS "));
  EXPECT_NE(std::string::npos, lines[5].find(" | OS Version: "));
  expectLine(6, stars);

  tarvo::LogFileHeader update;
  update.update = true;
  // Bit replaces an entry and Extra is added after the last one: the stored header grows from 7 to
  // 8 lines.
  update.entries = {{"Bit: ", "32"}, {"Extra: ", "1"}};
  target->WriteHeader(30, kNames, &update, true);
  tarvo::LogFileHeader once;
  once.firstLine = "once";
  target->WriteHeader(30, kNames, &once, true);
  target->WriteHeader(30, kNames, nullptr, true);
  lines = ReadLines(LogPath());
  // 7 at first, 8 after the update, 1 for the one-off and 8 for the stored header again. The
  // second block fills indexes 7 to 14, putting Bit at 9 and Extra at 13; the one-off is 15; the
  // last block starts at 16, with Extra at 22.
  ASSERT_EQ(7u + 8u + 1u + 8u, lines.size());
  EXPECT_NE(std::string::npos, lines[9].find(" | Bit: 32"));
  EXPECT_NE(std::string::npos, lines[13].find(" | Extra: 1"));
  expectLine(15, "once");
  EXPECT_NE(std::string::npos, lines[22].find(" | Extra: 1"));

  target->SetLogLevel(40);
  target->WriteHeader(30, kNames, nullptr, true);
  EXPECT_EQ(24u, ReadLines(LogPath()).size());
}

TEST_F(LogTargetDefaultTest, ThreadIdsArePrintedWhateverTheSystemVersion) {
  for (const char* versionId : {"10", "10.5", "10.4.11", "12"}) {
    platform::FakeHostFacts facts;
    facts.SetFile("/etc/os-release", std::string("VERSION_ID=\"") + versionId + "\"\n");
    facts.SetKernelNames("6.1.0", "x86_64");
    const platform::ScopedHostFactsOverride override(facts);
    auto target = MakeTarget();
    ASSERT_TRUE(target->Start());
    Log(*target, 30, "%s", versionId);
    // The rounds append to one file, so the newest line belongs to this round.
    const std::string line = ReadLines(LogPath()).back();
    EXPECT_NE(std::string::npos, line.find(" | NEVB | " + std::to_string(gettid()) + " | ")) << line;
  }
}

TEST_F(LogTargetDefaultTest, RegistryStartsAndStopsTheTarget) {
  auto target = MakeTarget();
  auto& registry = tarvo::LogTargetRegistry::GetInstance();
  // Adding starts the target, so there is no Start call here. The logger reaches it through the
  // shared list name kList.
  ASSERT_TRUE(registry.AddLogTarget(target.get()));
  tarvo::Logger logger(kList, "", "Admin", "NEVB", "Main");
  logger.Warn("InitError", "value %s", "<Password>hunter2</Password>");
  ASSERT_TRUE(registry.RemoveLogTarget(target.get()));
  // Removal has stopped the target, so this record must not reach the file.
  logger.Info("after stop");
  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos,
            lines[0].find("[WARN] |  | Admin | NEVB | Main | InitError |  | "));
  EXPECT_NE(std::string::npos, lines[0].find(" | value <Password>****</Password>"));
}

}  // namespace
