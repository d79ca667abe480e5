#ifndef INSTALLER_INSTALL_INSTALLER_LOCKS_TEST_FIXTURE_H_
#define INSTALLER_INSTALL_INSTALLER_LOCKS_TEST_FIXTURE_H_

// A UI-role context of recording fakes whose machine-wide locks and other-installer FIFOs live
// in places of their own, so that tests never meet each other or a real installer.

#include <gtest/gtest.h>

#include <string>

#include "foundation/threads/file_semaphore.h"
#include "foundation/threads/system_level_mutex.h"
#include "foundation/threads/testdata/semaphore_key_file.h"
#include "installer/install/installer_locks.h"
#include "installer/workflow/workflow_test_fixture.h"
#include "platform/settings/platform_settings.h"

class InstallerLocksTest : public WorkflowTest {
 protected:
  // Location code that takes the name as the key path.
  static constexpr int32_t kLocationKeyPath = 2;

  void SetUp() override {
    WorkflowTest::SetUp();
    ASSERT_FALSE(keyFile_.path().empty());
    pipeFolder_ = host_.folder() / "fifos";
    file_test::MakeFolder(pipeFolder_);
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    settings.lockKeyPath = keyFile_.path();
    settings.otherInstallerPipeFolder = pipeFolder_;
    platform::SetPlatformSettingsForTesting(settings);
  }

  // What another installer would find: a fresh object takes the lock, then gives it back.
  bool MutexFree(int32_t id) {
    TarvoUtils::SystemLevelMutex probe(id, keyFile_.path());
    return probe.TryLock() && probe.Unlock();
  }
  bool SemaphoreFree(int32_t id) {
    FileSemaphore probe(id, 1, kLocationKeyPath, keyFile_.path().c_str(), false);
    return probe.TryAcquire();
  }
  std::unique_ptr<TarvoUtils::SystemLevelMutex> HoldMutex(int32_t id) {
    auto lock = std::make_unique<TarvoUtils::SystemLevelMutex>(id, keyFile_.path());
    EXPECT_TRUE(lock->TryLock());
    return lock;
  }
  std::unique_ptr<FileSemaphore> HoldSemaphore(int32_t id, int32_t slots) {
    auto semaphore = std::make_unique<FileSemaphore>(id, slots, kLocationKeyPath,
                                                     keyFile_.path().c_str(), false);
    EXPECT_TRUE(semaphore->TryAcquire());
    return semaphore;
  }

  testing_support::SemaphoreKeyFile keyFile_;
  std::string pipeFolder_;
};

#endif  // INSTALLER_INSTALL_INSTALLER_LOCKS_TEST_FIXTURE_H_
