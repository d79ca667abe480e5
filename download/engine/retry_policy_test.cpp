/*
 * Drives RetryPolicy with made-up errors and checks the verdict and public record that come back.
 * Most tests repeat an error until its cap is passed, then look at what the next one gets, which
 * shows whether the counter restarted. Expected values are plain numbers, so renumbering a public
 * code or verdict fails here: 0 is give up, 1 retry, 2 fatal, 5 back off and 7 no error.
 */
#include "download/engine/retry_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "download/engine/engine_test_timings.h"

namespace dle {
namespace {

class RetryPolicyTest : public ::testing::Test {
 protected:
  // The lambda reads draw_ at each call, so a test can pick the next random number just by setting
  // the field. RetryPolicy keeps a reference to timings_, so the fixture must outlive the policies
  // built from it.
  RetryPolicyTest() : timings_(dle_test::FastTimings()) {
    timings_.random = [this] { return draw_; };
  }
  TransferError Error(int32_t type, uint64_t retryAfter = 0, uint64_t segment = 0) {
    TransferError error;
    error.type = type;
    // A fixed code that the tests look for again in extendedCode.
    error.code = 503;
    error.retryAfterSeconds = retryAfter;
    error.segmentNumber = segment;
    error.message = "m";
    return error;
  }

  EngineTimings timings_;
  uint32_t draw_ = 0;
};

TEST_F(RetryPolicyTest, EachTypeGetsItsCodeAndVerdict) {
  const struct {
    int32_t type;
    int32_t code;
    int32_t verdict;
    bool userRetryable;
  } cases[] = {
      {ERROR_HTTP_NONE, 0, 7, true},
      {ERROR_FILE_WRITE_PERMISSION, -20, 0, true},
      {ERROR_FILE_DISK_FULL, -30, 0, true},
      {4, -40, 2, false},
      {ERROR_HTTP_FATAL, -40, 2, false},
      {ERROR_HTTP_NOT_FOUND, -4, 2, false},
      {ERROR_HTTP_SERVER_UNREACHABLE, -50, 1, true},
      {ERROR_HTTP_CONNECTION_ERR, -45, 1, true},
      {ERROR_HTTP_TIMEOUT, -45, 1, true},
      {ERROR_HTTP_AUTHENTICATION, -7, 2, false},
      {ERROR_HTTP_PROXY_AUTHENTICATION, -8, 0, true},
      {ERROR_HTTP_INTERMITTENT, -40, 1, true},
      {ERROR_HTTP_RETRY_AFTER, -40, 5, true},
      {ERROR_HTTP_PARSE_FAILURE, -40, 1, true},
      {ERROR_HTTP_REDIRECTION_LOOP, -40, 2, false},
      {ERROR_HTTP_DEAD_CONNECTION, -45, 0, true},
      {ERROR_HTTP_UNKNOWN, -40, 2, false},
      {ERROR_SEGMENT_VALIDATION_FAILURE, -60, 1, true},
      {ERROR_HTTP_NOT_INITIALIZED, -40, 2, false},
      {ERROR_FILE_CHANGED_ON_SERVER, -55, 2, false},
  };
  for (const auto& c : cases) {
    // A new policy for each row makes every error the first of its type, so no cap interferes.
    RetryPolicy policy(timings_);
    EXPECT_EQ(policy.http_backoff_error(Error(c.type)), c.verdict) << c.type;
    DleErrorRecord record;
    policy.copyErrorRecord(record);
    EXPECT_EQ(record.code, c.code) << c.type;
    EXPECT_EQ(record.verdict, c.verdict) << c.type;
    EXPECT_EQ(record.userRetryable, c.userRetryable) << c.type;
    EXPECT_EQ(record.extendedCode, 503) << c.type;
  }
}

TEST_F(RetryPolicyTest, RetryCountsAndTheirResets) {
  // Connection errors: twelve retries, the 13th gives up and restarts the count.
  RetryPolicy policy(timings_);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(policy.http_backoff_error(Error(8)), 1) << i;
  EXPECT_EQ(policy.http_backoff_error(Error(8)), 0);
  // The give-up set the counter back to 0, so this error counts as 1 and is retried.
  EXPECT_EQ(policy.http_backoff_error(Error(8)), 1);

  // Server unreachable: the 13th and every later one give up.
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(policy.http_backoff_error(Error(7)), 1) << i;
  EXPECT_EQ(policy.http_backoff_error(Error(7)), 0);
  EXPECT_EQ(policy.http_backoff_error(Error(7)), 0);
}

// Twelve errors bring each capped type to its limit, and two bring type 13 to its own, so one more
// of any would give up. After the reset, types 8, 9, 12 and 14 retry again, while 7 and 13 still
// give up.
TEST_F(RetryPolicyTest, ProgressClearsOnlyTheIntermittentCounters) {
  RetryPolicy policy(timings_);
  for (int32_t type : {7, 8, 9, 12, 14}) {
    for (int i = 1; i <= 12; ++i) policy.http_backoff_error(Error(type));
  }
  policy.http_backoff_error(Error(13));
  policy.http_backoff_error(Error(13));
  policy.resetIntermittentErrors();
  for (int32_t type : {8, 9, 12, 14}) EXPECT_EQ(policy.http_backoff_error(Error(type)), 1) << type;
  EXPECT_EQ(policy.http_backoff_error(Error(7)), 0);
  EXPECT_EQ(policy.http_backoff_error(Error(13)), 0);
}

// The first wait is 10 + draw % 5 and the second starts from 30: a draw of 9 gives 14, then 39. A
// retryAfter of 45 exceeds both and replaces them, while 12 is below 13 and 33 and changes
// nothing.
TEST_F(RetryPolicyTest, BackOffWaitsDrawFromTheSpreadOrTakeRetryAfter) {
  const struct {
    uint32_t draw;
    uint64_t retryAfter;
    uint64_t firstWait;
    uint64_t secondWait;
  } cases[] = {
      {0, 0, 10, 30}, {4, 0, 14, 34}, {9, 0, 14, 39}, {5, 0, 10, 35}, {0, 45, 45, 45}, {3, 12, 13, 33},
  };
  for (const auto& c : cases) {
    draw_ = c.draw;
    RetryPolicy policy(timings_);
    EXPECT_EQ(policy.http_backoff_error(Error(13, c.retryAfter)), 5);
    EXPECT_EQ(policy.result().waitSeconds, c.firstWait) << c.draw;
    EXPECT_EQ(policy.http_backoff_error(Error(13, c.retryAfter)), 5);
    EXPECT_EQ(policy.result().waitSeconds, c.secondWait) << c.draw;
    // The third error gives up and restarts the count, so the fourth backs off again.
    EXPECT_EQ(policy.http_backoff_error(Error(13, c.retryAfter)), 0);
    EXPECT_EQ(policy.http_backoff_error(Error(13, c.retryAfter)), 5);
  }
}

TEST_F(RetryPolicyTest, ValidationFailuresCountPerSegment) {
  RetryPolicy policy(timings_);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(policy.http_backoff_error(Error(18, 0, 4)), 1) << i;
  EXPECT_EQ(policy.http_backoff_error(Error(18, 0, 5)), 1);
  // The 11th failure of segment 4 is fatal; the failure of segment 5 in between counts only for
  // segment 5.
  EXPECT_EQ(policy.http_backoff_error(Error(18, 0, 4)), 2);
  // The segment's count restarted; clearing the type counters leaves segment counts alone.
  policy.clearErrorCounters();
  // Starts at 2 because segment 5 already failed once above. Had clearErrorCounters dropped that
  // failure, the error after this loop would be the 10th and still be retried.
  for (int i = 2; i <= 10; ++i) EXPECT_EQ(policy.http_backoff_error(Error(18, 0, 5)), 1) << i;
  EXPECT_EQ(policy.http_backoff_error(Error(18, 0, 5)), 2);
}

TEST_F(RetryPolicyTest, FileSystemErrorsNameThePath) {
  const struct {
    int64_t code;
    int32_t recordCode;
    const char* message;
    bool userRetryable;
  } cases[] = {
      {13, -20,
       "Access is denied to read or write the file (or directory) at the given location: /p", true},
      {513, -20,
       "Access is denied to read or write the file (or directory) at the given location: /p", true},
      {514, -80,
       "The path used is invalid or unavailable and hence operation is not permitted at this "
       "path:/p",
       true},
      {10020, -30, "The disk is full to create file at:/p", true},
      {10030, -70, "There is some error in handling the file system.", false},
  };
  for (const auto& c : cases) {
    // A fresh record per row keeps one row's fields from hiding a field the next call fails to
    // set.
    DleErrorRecord record;
    RetryPolicy::setFileSystemError(c.code, record, "/p");
    EXPECT_EQ(record.code, c.recordCode);
    EXPECT_EQ(record.message, c.message);
    EXPECT_EQ(record.userRetryable, c.userRetryable);
    EXPECT_EQ(record.extendedCode, c.code);
    EXPECT_EQ(record.verdict, 0);
  }
  RetryPolicy policy(timings_);
  TransferError error = Error(ERROR_FILE_SYSTEM);
  error.code = 513;
  EXPECT_EQ(policy.http_backoff_error(error), 0);
  EXPECT_EQ(policy.result().code, -20);
  // http_backoff_error passes an empty path, so the message stops right after the colon and space.
  EXPECT_EQ(policy.result().message.substr(policy.result().message.size() - 2), ": ");
}

TEST(RetryPolicyFatalTypesTest, FatalTypes) {
  for (int32_t type = 0; type < 20; ++type) {
    const bool fatal = type == 4 || type == 5 || type == 6 || type == 10;
    EXPECT_EQ(RetryPolicy::isFatalErrorType(type), fatal) << type;
  }
}

}  // namespace
}  // namespace dle
