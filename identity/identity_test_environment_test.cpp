// Every identity test runs against a temporary system root and console user's home, so the
// library's log file never lands in the real user's Logs folder.

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/test_host.h"

namespace {

class IdentityTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { host_ = std::make_unique<file_test::ScopedTestHost>(); }
  void TearDown() override { host_.reset(); }

 private:
  std::unique_ptr<file_test::ScopedTestHost> host_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new IdentityTestEnvironment);

}  // namespace
