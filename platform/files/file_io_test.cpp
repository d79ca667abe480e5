/*
 * Tests the capped reads and the complete writes against real files, a FIFO, a device, /proc and a
 * pipe. Each test gets a new folder under /tmp, which TearDown removes with everything in it. The
 * read test runs a table of paths and options, and the write test needs a second thread to empty
 * the pipe.
 */
#include "platform/files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files/scoped_fd.h"

namespace {

using platform::FileReadStatus;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zov-file-io-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
};

TEST_F(FileIoTest, ReadsOnlyRegularFilesWithinTheCap) {
  const std::string file = folder_ + "/file";
  std::ofstream(file) << "0123456789";
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string link = folder_ + "/link";
  ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
  struct Case {
    std::string path;
    platform::FileReadOptions options;
    FileReadStatus expected;
  };
  // The file has ten bytes: a cap of 10 just fits and 9 is one too few. The small cap on
  // /proc/self/status passes the size check, as the file claims 0, and is caught while reading.
  const Case cases[] = {
      {file, {10, true}, FileReadStatus::kOk},
      {file, {9, true}, FileReadStatus::kTooLarge},
      {link, {10, true}, FileReadStatus::kOk},
      {link, {10, false}, FileReadStatus::kNotRegular},
      // Neither a FIFO without a writer nor an endless device holds the caller.
      {fifo, {10, true}, FileReadStatus::kNotRegular},
      {"/dev/zero", {10, true}, FileReadStatus::kNotRegular},
      {folder_, {10, true}, FileReadStatus::kNotRegular},
      {folder_ + "/missing", {10, true}, FileReadStatus::kNotFound},
      // Files that claim the size 0 are read to their end.
      {"/proc/self/status", {1 << 20, true}, FileReadStatus::kOk},
      {"/proc/self/status", {8, true}, FileReadStatus::kTooLarge},
  };
  for (const Case& c : cases) {
    std::string bytes = "stale";
    EXPECT_EQ(c.expected, platform::ReadWholeFile(c.path, c.options, bytes)) << c.path;
    if (c.expected != FileReadStatus::kOk) {
      // A failed read must leave the caller's string as it was.
      EXPECT_EQ("stale", bytes) << c.path;
    }
  }
  std::string bytes;
  ASSERT_EQ(FileReadStatus::kOk, platform::ReadWholeFile(file, {10, true}, bytes));
  EXPECT_EQ("0123456789", bytes);
  ASSERT_EQ(FileReadStatus::kOk, platform::ReadWholeFile("/proc/self/status", {1 << 20, true},
                                                         bytes));
  EXPECT_NE(std::string::npos, bytes.find("Pid:"));
}

TEST_F(FileIoTest, WriteAllWritesEverythingOrSaysWhy) {
  int pipeFds[2];
  ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
  ScopedFd readEnd(pipeFds[0]);
  ScopedFd writeEnd(pipeFds[1]);
  // More than a pipe holds at once, read on the other side while it is written.
  const std::string data(1 << 20, 'w');
  std::string received;
  std::thread reader([&] {
    // The cap equals the amount sent, so this also covers content that ends exactly at the cap.
    ASSERT_EQ(FileReadStatus::kOk,
              platform::ReadWholeDescriptor(readEnd.Get(), data.size(), received));
  });
  EXPECT_TRUE(platform::WriteAll(writeEnd.Get(), data));
  // Closing the last write end gives the reader its end of file; without it the join would wait
  // forever.
  writeEnd.Reset();
  reader.join();
  EXPECT_EQ(data, received);

  EXPECT_FALSE(platform::WriteAll(-1, "x"));
  EXPECT_EQ(EBADF, errno);
}

}  // namespace
