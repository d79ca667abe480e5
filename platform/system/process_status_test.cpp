/*
 * Checks both /proc readers against real kernel state: a umask set by the test, the running
 * thread, and a forked child before and after it is reaped.
 */
#include "platform/system/process_status.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessStatusTest, OwnUmaskIsReadWithoutChangingIt) {
  // umask(2) returns the earlier mask, which is put back before the second read, so later tests
  // run with the mask they expect.
  const mode_t before = umask(027);
  EXPECT_EQ(027u, platform::ReadOwnUmask());
  umask(before);
  EXPECT_EQ(before, platform::ReadOwnUmask());
}

TEST(ProcessStatusTest, OnlyExitedThreadsAreGone) {
  EXPECT_FALSE(platform::ThreadIsGone(static_cast<pid_t>(syscall(SYS_gettid))));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the exit handlers and buffer flushes it inherited from
  // the test process.
  if (child == 0) _exit(0);
  // Exited and not yet reaped: the table still lists it, as a zombie.
  EXPECT_TRUE(testing_support::WaitFor([&] { return platform::ThreadIsGone(child); }));
  ASSERT_EQ(child, waitpid(child, nullptr, 0));
  EXPECT_TRUE(platform::ThreadIsGone(child));
}

}  // namespace
