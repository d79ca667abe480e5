/*
 * Pins down the texts of the status codes, the way they compare as std::error_code values, and the
 * copying and sharing behaviour of the public records. No set-up is needed, as the cases work on
 * values alone.
 */
#include "identity/core/kor_status_code.h"

#include <gtest/gtest.h>

#include <memory>

#include "identity/core/api_status_result.h"
#include "identity/core/kor_records.h"

namespace zelvo::kor {
namespace {

TEST(KorStatusCodeTest, MessagesAndUnhandledOnes) {
  struct Case {
    int value;
    const char* message;
  };
  // 13 and 324 are enum values without a text. 247 and 300 are gaps in the numbering, and 505 and
  // -1 lie beyond its ends.
  const Case cases[] = {
      {0, "Success"},
      {13, "Unhandled Error"},
      {324, "Unhandled Error"},
      {247, "Unhandled Error"},
      {300, "Unhandled Error"},
      {505, "Unhandled Error"},
      {-1, "Unhandled Error"},
      {248, "Failed To Get Profile From Stored Principal"},
      {255, "Unknown Internal Error"},
      {301, "TESK Error : Access Denied"},
      {320, "TESK Error : Age confirmation is pending for the account. Need to Visit manage "
            "account to fix this"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.message, GetKorStatusCodeCategory().message(test.value)) << test.value;
  }
  const std::error_code code = KorStatusCode::kNotConfigured;
  EXPECT_STREQ("KorStatusCode", code.category().name());
  EXPECT_EQ("Not Configured", code.message());
  EXPECT_EQ(2, code.value());
}

TEST(KorStatusCodeTest, CodesCompareOnlyWithinTheirCategory) {
  // A default error_code has the value 0 in the system category, not in the library's. It is
  // therefore unequal to kSuccess although both numbers are 0, and a status must be set explicitly
  // before it can compare equal to kSuccess.
  const APIStatusResult<std::string> fresh;
  EXPECT_EQ(0, fresh.status.value());
  EXPECT_EQ(&std::system_category(), &fresh.status.category());
  EXPECT_EQ(nullptr, fresh.result);
  EXPECT_NE(fresh.status, make_error_code(KorStatusCode::kSuccess));
  EXPECT_FALSE(fresh.status == KorStatusCode::kSuccess);

  const std::error_code success = KorStatusCode::kSuccess;
  EXPECT_TRUE(success == KorStatusCode::kSuccess);
  EXPECT_EQ(success, make_error_code(KorStatusCode::kSuccess));
}

TEST(KorRecordsTest, ResultsAndWorkflowResultKeepWhatTheyAreGiven) {
  const GetKorProfileResult statusOnly(KorStatusCode::kWorkflowRequired);
  EXPECT_EQ("", statusOnly.GetText());
  EXPECT_EQ("", statusOnly.GetProfile().GetUserInfo());
  EXPECT_EQ(std::error_code(KorStatusCode::kWorkflowRequired), statusOnly.GetStatus());

  WorkflowResult result("id", "", "1.0", "EMBEDDED_BROWSER_AUTH_WORKFLOW", "https://x/cb?a=1");
  result.SetResponse("changed");
  EXPECT_EQ("id", result.GetId());
  EXPECT_EQ("", result.GetInstanceId());
  EXPECT_EQ("1.0", result.GetVersion());
  EXPECT_EQ("EMBEDDED_BROWSER_AUTH_WORKFLOW", result.GetType());
  EXPECT_EQ("changed", result.GetResponse());

  auto shared = std::make_shared<GetKorProfileResult>(KorStatusCode::kSuccess);
  internal::GetKorProfileResultInternal first(9, shared);
  const internal::GetKorProfileResultInternal copy = first;
  EXPECT_EQ(shared, copy.GetResult());
  // The three owners are `shared`, `first` and `copy`: copying the internal result shares the
  // public one instead of duplicating it. The temporary returned by GetResult above is already
  // gone.
  EXPECT_EQ(3, shared.use_count());
  // The getter returns a reference, so assigning to it changes the stored status.
  first.GetProfileStatus() = 4;
  EXPECT_EQ(4, first.GetProfileStatus());
}

}  // namespace
}  // namespace zelvo::kor
