/*
 * Pins the numbers that connector, principal and secure storage statuses are turned into, so that
 * an altered mapping fails at its status. The status itself is the array index, so the literal
 * arrays must keep the order of the statuses and be as long as their loop's bound.
 */
#include "identity/core/kor_status_tables.h"

#include <gtest/gtest.h>

namespace zelvo::kor::internal {
namespace {

// Every entry of each table: the expected codes in the order of the statuses from 0.
TEST(KorStatusTablesTest, ConnectorStatuses) {
  const int api[] = {0,   5,   238, 301, 105, 501, 101, 102, 106, 103, 108, 104, 501, 501,
                     239, 240, 241, 242, 317, 302, 303, 304, 305, 306, 307, 503, 308, 309,
                     311, 312, 313, 314, 503, 503, 318, 319, 320, 321, 323, 322, 324, 503};
  // Status 3 shows the difference between the two tables: 301 for the API, 220 here, while many
  // others share 214.
  const int routing[] = {0,   214, 214, 220, 214, 214, 214, 102, 106, 103, 214, 214, 214, 214,
                         214, 214, 214, 214, 317, 302, 303, 304, 305, 306, 307, 214, 308, 309,
                         311, 312, 313, 314, 214, 214, 318, 319, 320, 321, 323, 322, 214, 214};
  for (int status = 0; status < 42; ++status) {
    EXPECT_EQ(api[status], static_cast<int>(ConnectorStatusToApiStatus(status))) << status;
    EXPECT_EQ(routing[status], static_cast<int>(ConnectorStatusToKorStatusCode(status))) << status;
  }
  // Below the first status there is no table entry; the result has to be 503, as for status 41.
  EXPECT_EQ(503, static_cast<int>(ConnectorStatusToApiStatus(-1)));
}

TEST(KorStatusTablesTest, PrincipalAndStorageStatuses) {
  const int fetch[] = {0, 240, 239, 237, 238, 238, 218, 102, 5, 106, 104, 103, 501};
  // Removal parts from fetch at two statuses: 0 gives 220 instead of 0, and 6 gives 242 instead of
  // 218.
  const int removal[] = {220, 240, 239, 237, 238, 238, 242, 102, 5, 106, 104, 103, 501};
  const int save[] = {0, 240, 239, 237, 238, 238, 242, 102, 5, 106, 104, 103, 501};
  for (int status = 0; status < 13; ++status) {
    EXPECT_EQ(fetch[status],
              static_cast<int>(PrincipalStatusToKorStatusCode(status, PrincipalOperation::kFetch)));
    EXPECT_EQ(removal[status], static_cast<int>(PrincipalStatusToKorStatusCode(
                                   status, PrincipalOperation::kRemoval)));
    EXPECT_EQ(save[status],
              static_cast<int>(PrincipalStatusToKorStatusCode(status, PrincipalOperation::kSave)));
  }
  const int storage[] = {0, 503, 245, 246, 503, 5, 243, 244, 242, 238, 503};
  for (int status = 0; status < 11; ++status) {
    EXPECT_EQ(storage[status], static_cast<int>(SecureStorageStatusToKorStatusCode(status)));
  }
  EXPECT_EQ("TESKConnectorStatus:41", TeskConnectorStatusText(41));
}

}  // namespace
}  // namespace zelvo::kor::internal
