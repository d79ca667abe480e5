#include "identity/core/kor_lib_factory.h"

#include <gtest/gtest.h>

#include "identity/infra/in_memory_storage.h"
#include "identity/infra/logger.h"
#include "identity/infra/session_id_holder.h"
#include "tests/support/kor_recording_log_target.h"

namespace zelvo::kor::internal {
namespace {

TEST(KorLibFactoryTest, LoggerCarriesSessionProductComponentAndTag) {
  const auto target = testing_support::KorRecordingLogTarget::Install();
  Logger* logger = KorLibFactory::GetLogger("FirstTag");
  ASSERT_NE(nullptr, logger);
  logger->Info("%s: first", "Run");
  Logger* again = KorLibFactory::GetLogger("SecondTag");
  EXPECT_EQ(logger, again);
  again->Warn("", "%s: second", "Run");

  const auto records = target->Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(SessionIdHolder::GetInstance().CurrentSessionId(), records[0].sessionId);
  EXPECT_EQ("KOR", records[0].product);
  EXPECT_EQ("kor-lib", records[0].component);
  EXPECT_EQ("FirstTag", records[0].subComponent);
  EXPECT_EQ("SecondTag", records[1].subComponent);
  EXPECT_EQ(&InMemoryStorage::GetInstance(), &KorLibFactory::GetInMemoryStorage());
  EXPECT_EQ(&SessionIdHolder::GetInstance(), &KorLibFactory::GetSessionIdHolder());
}

TEST(KorLibFactoryTest, ShutdownIsFinalAndHandsOutNoLogger) {
  EXPECT_EQ("", KorLibFactory::GetLibraryState());
  KorLibFactory::SetLibraryState(kInitState);
  EXPECT_EQ(kInitState, KorLibFactory::GetLibraryState());
  ASSERT_NE(nullptr, KorLibFactory::GetLogger("Tag"));

  KorLibFactory::SetShutdownState();
  KorLibFactory::SetShutdownState();
  EXPECT_EQ(kShutdownState, KorLibFactory::GetLibraryState());
  EXPECT_EQ(nullptr, KorLibFactory::GetLogger("Tag"));
  KorLibFactory::SetLibraryState(kInitState);
  EXPECT_EQ(kShutdownState, KorLibFactory::GetLibraryState());
}

}  // namespace
}  // namespace zelvo::kor::internal
