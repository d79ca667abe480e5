// Every engine test runs against a temporary system root and console user's home of its own, so
// the engine log of a test never lands in the real user's Logs folder. The host comes anew for
// each test: a test that installs a host of its own leaves none behind when it ends, and every
// later test of the same process would log into the real folder again.

#include <gtest/gtest.h>

#include <memory>

#include "download/engine/engine_log.h"
#include "tests/support/test_host.h"

namespace {

class EngineTestHost : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    host_ = std::make_unique<file_test::ScopedTestHost>();
  }
  // After the test's fixture is gone: the next line opens the log where the next host says.
  void OnTestEnd(const ::testing::TestInfo&) override {
    dle::ReleaseEngineLog();
    host_.reset();
  }

 private:
  std::unique_ptr<file_test::ScopedTestHost> host_;
};

[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EngineTestHost);
  return true;
}();

}  // namespace
