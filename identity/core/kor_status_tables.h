#ifndef IDENTITY_CORE_KOR_STATUS_TABLES_H_
#define IDENTITY_CORE_KOR_STATUS_TABLES_H_

#include <cstdint>
#include <string>

#include "identity/core/kor_status_code.h"

// The fixed tables that turn the statuses of the connector, the principal store and the
// keychain storage into the library's KorStatusCode values, and the status texts of log lines.
namespace zelvo::kor::internal {

// What the principal store had been asked to do: its statuses read differently after each.
enum class PrincipalOperation { kFetch, kRemoval, kSave };

// After a fetch, 0 stays 0 (the caller goes on); after a removal of a rejected principal, 0 is
// 220; a status the table does not hold is 501.
KorStatusCode PrincipalStatusToKorStatusCode(int32_t status, PrincipalOperation operation);

// The public operations' reading of a connector status; 503 outside 0 to 40.
KorStatusCode ConnectorStatusToApiStatus(int32_t status);

// The sign-in routing's reading of a connector status; 214 above 39.
KorStatusCode ConnectorStatusToKorStatusCode(int32_t status);

// A keychain storage status; 503 outside 0 to 9.
KorStatusCode SecureStorageStatusToKorStatusCode(int32_t status);

// "TESKConnectorStatus:3" and the like.
std::string TeskConnectorStatusText(int32_t status);
std::string KorStatusCodeText(int32_t status);
std::string SecureStorageStatusText(int32_t status);
std::string PrincipalMgrOperationStatusText(int32_t status);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_STATUS_TABLES_H_
