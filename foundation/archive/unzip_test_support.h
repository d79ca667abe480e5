/*
 * Unpacks test archives into a temporary folder and keeps what a test needs to judge the result:
 * the progress events, the log text and the number of retry pauses. Extract writes its entries to
 * an archive and runs the fixture's handler on it, whose events come back to the recorder through
 * a static callback. The path helpers use lstat or read the link itself, so a link is never
 * mistaken for the file it points to. Random content comes from a fixed seed, so a failing run can
 * be repeated.
 */
#ifndef FOUNDATION_ARCHIVE_UNZIP_TEST_SUPPORT_H_
#define FOUNDATION_ARCHIVE_UNZIP_TEST_SUPPORT_H_

// Fixture and helpers shared by the unzip handler tests. Test code only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/archive/unzip_handler.h"
#include "foundation/archive/unzip_test_archive.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "tests/support/recording_log_target.h"

namespace unzip_test {

// Records every event and answers with `answer` (0 when unset).
struct EventRecorder {
  struct Seen {
    int32_t type;
    uint64_t bytes;
    std::string entryName;
    std::string targetPath;
    bool isFolder;
  };

  // Static because the handler takes a plain function pointer; the recorder is found again through
  // userData. The event is stored before `answer` runs, so an event that gets cancelled or skipped
  // is still in the list.
  static int32_t Callback(UnzipProgressEvent* event) {
    auto* self = static_cast<EventRecorder*>(event->userData);
    self->events.push_back(
        {event->type, event->bytes, event->entryName, event->targetPath, event->isFolder});
    return self->answer ? self->answer(*event) : 0;
  }

  // Passes this object's raw address, so the recorder must stay where it is while the handler can
  // call back.
  void Attach(UnzipHandler& handler) { handler.SetCallback(&Callback, this); }

  std::vector<Seen> For(const std::string& entryName) const {
    std::vector<Seen> seen;
    for (const Seen& event : events) {
      if (event.entryName == entryName) seen.push_back(event);
    }
    return seen;
  }

  std::vector<Seen> events;
  std::function<int32_t(const UnzipProgressEvent&)> answer;
};

// A link whose target is missing still exists here, because lstat looks at the link.
inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Keeps the file type bits along with the permissions, so S_ISREG works on the result; 0 on
// failure matches no file type.
inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Empty when the path is missing or is no link, since the error overload reports instead of
// throwing.
inline std::string LinkTarget(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// True when a temporary file of the handler was left anywhere below `folder`.
inline bool HasTemporaryLeftovers(const std::string& folder) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().rfind(".zovunz.", 0) == 0) return true;
  }
  return false;
}

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Each draw has 32 bits and the cast keeps the low 8. The generator's sequence is fixed by the
  // standard, so a seed gives the same bytes with every library.
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Text from a small vocabulary: compresses, but not to nothing.
inline std::string RandomText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"zelvo ", "orvane ", "install ", "package ", "\n", "42 "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % 6];
  // The last word may overshoot: for size 10, "install " and "package " make 16 characters, cut
  // back to 10.
  text.resize(size);
  return text;
}

inline bool FileSystemTakesUserAttributes(const std::string& folder) {
  const std::string probe = folder + "/xattr-probe";
  WriteAll(probe, "");
  // Tries a real attribute on a scratch file, as support depends on the file system and its mount;
  // the file is gone before the answer is returned.
  const bool taken = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  ::unlink(probe.c_str());
  return taken;
}

// Archives holding two entries named "dup", and what each extraction path must leave there.
struct DuplicateNames {
  const char* label;
  std::vector<Entry> entries;
  std::function<void(const std::string& path)> check;
};

// In each case the later entry must win, whatever its type.
inline std::vector<DuplicateNames> DuplicateNameCases() {
  auto isFile = [](std::string content) {
    // The content is captured by copy because the check runs after isFile has returned.
    return [content](const std::string& path) {
      EXPECT_TRUE(S_ISREG(ModeOf(path)));
      EXPECT_EQ(content, ReadAll(path));
    };
  };
  // Large enough that the first entry's bytes land after the second's when segments come from
  // the end.
  const std::string first = RandomBytes(20000, 5);
  return {
      {"two files", {File("dup", first), File("dup", "second")}, isFile("second")},
      {"a link, then a file", {Link("dup", "other"), File("dup", "second")}, isFile("second")},
      {"a file, then a link",
       {File("dup", first), Link("dup", "other")},
       [](const std::string& path) { EXPECT_EQ("other", LinkTarget(path)); }},
  };
}

class UnzipHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    archive_ = temp_.path() + "/archive.zip";
    dest_ = temp_.path() + "/out";
    outside_ = temp_.path() + "/outside";
    ASSERT_EQ(0, ::mkdir(outside_.c_str(), 0755));
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&logTarget_));
    handler_.logger = &logger_;
    // Counts the pause instead of sleeping, so tests of retries do not wait.
    handler_.SetRetryPause([this](std::chrono::milliseconds pause) {
      ++pauses_;
      EXPECT_EQ(100, pause.count());
    });
    recorder_.Attach(handler_);
  }

  // The registry was given the address of a member, so it must be taken out before the fixture is
  // destroyed.
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&logTarget_); }

  bool Extract(const std::vector<Entry>& entries, const std::string& destination) {
    EXPECT_TRUE(WriteArchive(archive_, entries));
    return handler_.ExtractZipFile(archive_.c_str(), destination.c_str(), false, -1);
  }
  bool Extract(const std::vector<Entry>& entries) { return Extract(entries, dest_); }

  std::string Out(const std::string& relative) const { return dest_ + "/" + relative; }
  bool Logged(const std::string& text) const { return logTarget_.Contains(text); }

  // Members are destroyed in reverse order, so handler_ goes before the logger_ it points to.
  TempFolder temp_;
  std::string archive_, dest_, outside_;
  testing_support::RecordingLogTarget logTarget_{"UnzipHandlerTest"};
  tarvo::Logger logger_{"UnzipHandlerTest"};
  UnzipHandler handler_;
  EventRecorder recorder_;
  int pauses_ = 0;
};

}  // namespace unzip_test

#endif  // FOUNDATION_ARCHIVE_UNZIP_TEST_SUPPORT_H_
