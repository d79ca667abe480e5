#ifndef TESTS_SUPPORT_TEST_HOST_H_
#define TESTS_SUPPORT_TEST_HOST_H_

// A temporary system root and console user's home, installed as this process's settings and
// console user for the fixture's lifetime. Test code only.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/file_test_folder.h"

namespace file_test {

class ScopedTestHost {
 public:
  enum class HomeOwner {
    kTestUser,
    // As root, the other user owns the home, as a logged-in user's own home would be.
    kOtherUserWhenRoot,
  };

  explicit ScopedTestHost(HomeOwner owner = HomeOwner::kTestUser)
      : root_(folder_ / "root"), home_(folder_ / "home") {
    // Without a folder the root and home would be real system paths.
    if (folder_.path().empty()) std::abort();
    MakeFolder(root_);
    if (owner == HomeOwner::kOtherUserWhenRoot && RunningAsRoot()) {
      MakeUserFolder(home_);
      uid_ = kOtherUid;
      gid_ = kOtherGid;
    } else {
      MakeFolder(home_);
    }
    platform::PlatformSettings settings;
    settings.systemRoot = root_;
    platform::SetPlatformSettingsForTesting(settings);
    platform::SetConsoleUserForTesting(platform::ConsoleUser{uid_, gid_, "tester", home_});
  }
  ~ScopedTestHost() {
    platform::ResetConsoleUserForTesting();
    platform::ResetPlatformSettingsForTesting();
  }
  ScopedTestHost(const ScopedTestHost&) = delete;
  ScopedTestHost& operator=(const ScopedTestHost&) = delete;

  // The temporary folder holding root and home, for whatever else a test needs.
  const TempFolder& folder() const { return folder_; }
  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  TempFolder folder_;
  std::string root_;
  std::string home_;
  uid_t uid_ = getuid();
  gid_t gid_ = getgid();
};

}  // namespace file_test

#endif  // TESTS_SUPPORT_TEST_HOST_H_
