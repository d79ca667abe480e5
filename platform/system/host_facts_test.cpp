#include "platform/system/host_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/system/host_facts_fake.h"

namespace platform {
namespace {

class SystemHostFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("host_facts_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(SystemHostFactsTest, ReadsListsAndResolvesFiles) {
  // Longer than one read chunk, so the whole file must be gathered.
  const std::string content(20000, 'x');
  std::ofstream(folder_ / "b.txt") << content;
  std::ofstream(folder_ / "a.txt") << "a";
  std::filesystem::create_symlink(folder_ / "b.txt", folder_ / "link");
  const HostFacts& host = SystemHostFacts();

  std::string read;
  ASSERT_TRUE(host.ReadTextFile((folder_ / "b.txt").string(), read));
  EXPECT_EQ(read, content);
  read = "kept";
  EXPECT_FALSE(host.ReadTextFile((folder_ / "missing").string(), read));
  EXPECT_EQ(read, "kept");

  std::vector<std::string> names;
  ASSERT_TRUE(host.ListFolder(folder_.string(), names));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "link"}));
  EXPECT_FALSE(host.ListFolder((folder_ / "missing").string(), names));

  std::string resolved;
  ASSERT_TRUE(host.ResolvePath((folder_ / "link").string(), resolved));
  EXPECT_EQ(resolved, std::filesystem::canonical(folder_ / "b.txt").string());

  uint64_t freeBytes = 0;
  EXPECT_TRUE(host.ReadFreeBytes(folder_.string(), freeBytes));
  EXPECT_FALSE(host.ReadFreeBytes((folder_ / "missing").string(), freeBytes));
  KernelNames kernel;
  ASSERT_TRUE(host.ReadKernelNames(kernel));
  EXPECT_FALSE(kernel.machine.empty());
}

TEST(HostFactsOverrideTest, InstallsAndRestoresTheSource) {
  EXPECT_EQ(&CurrentHostFacts(), &SystemHostFacts());
  FakeHostFacts outer;
  FakeHostFacts inner;
  {
    ScopedHostFactsOverride installOuter(outer);
    EXPECT_EQ(&CurrentHostFacts(), &outer);
    {
      ScopedHostFactsOverride installInner(inner);
      EXPECT_EQ(&CurrentHostFacts(), &inner);
    }
    EXPECT_EQ(&CurrentHostFacts(), &outer);
  }
  EXPECT_EQ(&CurrentHostFacts(), &SystemHostFacts());
}

}  // namespace
}  // namespace platform
