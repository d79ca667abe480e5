#ifndef TESTS_SUPPORT_AS_OTHER_USER_H_
#define TESTS_SUPPORT_AS_OTHER_USER_H_

// Runs a piece of a test as the other user of file_test (kOtherUid, kOtherGid), for the paths a
// process that is not root takes while the tests run as root. Test code only.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/support/file_test_folder.h"

namespace file_test {

// The exit status of a forked child that takes on the other user's identity and returns
// `body`'s result; -1 when the child could not run or did not exit. Needs root.
inline int ExitStatusAsOtherUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
        setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) {
      _exit(125);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace file_test

#endif  // TESTS_SUPPORT_AS_OTHER_USER_H_
