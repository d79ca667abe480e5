/*
 * Translates status numbers from three sources into KorStatusCode by using the number as an index
 * into a fixed array, and builds the texts that name a status in log lines. The position of an
 * entry is its meaning, so inserting or removing one shifts all that follow.
 */
#include "identity/core/kor_status_tables.h"

#include <array>

namespace zelvo::kor::internal {
namespace {

// The value of `table` at `status`, or `outside` when the table has no such entry.
template <size_t N>
KorStatusCode Lookup(const std::array<int32_t, N>& table, int32_t status, int32_t outside) {
  // Negative and too large numbers both give `outside`, so the array is never read beyond its
  // ends. With the 12 principal entries, status 12 gives 501.
  if (status < 0 || static_cast<size_t>(status) >= N) return static_cast<KorStatusCode>(outside);
  return static_cast<KorStatusCode>(table[static_cast<size_t>(status)]);
}

// Principal-store statuses 1 to 11, the same after every operation but for 0 and 6.
constexpr std::array<int32_t, 12> kPrincipalStatuses = {0,   240, 239, 237, 238, 238,
                                                        242, 102, 5,   106, 104, 103};

constexpr std::array<int32_t, 41> kConnectorApiStatuses = {
    0,   5,   238, 301, 105, 501, 101, 102, 106, 103,  // 0-9
    108, 104, 501, 501, 239, 240, 241, 242, 317, 302,  // 10-19
    303, 304, 305, 306, 307, 503, 308, 309, 311, 312,  // 20-29
    313, 314, 503, 503, 318, 319, 320, 321, 323, 322,  // 30-39
    324};                                              // 40

// Coarser than the table above: many statuses become 214 here, for example 14 to 17, which keep
// separate storage codes there. Status 3 is 220 here but 301 there, so the two are not
// interchangeable.
constexpr std::array<int32_t, 40> kConnectorRoutingStatuses = {
    0,   214, 214, 220, 214, 214, 214, 102, 106, 103,   // 0-9
    214, 214, 214, 214, 214, 214, 214, 214, 317, 302,   // 10-19
    303, 304, 305, 306, 307, 214, 308, 309, 311, 312,   // 20-29
    313, 314, 214, 214, 318, 319, 320, 321, 323, 322};  // 30-39

constexpr std::array<int32_t, 10> kSecureStorageStatuses = {0, 503, 245, 246, 503,
                                                            5, 243, 244, 242, 238};

}  // namespace

KorStatusCode PrincipalStatusToKorStatusCode(int32_t status, PrincipalOperation operation) {
  // The two special cases must come before the lookup, whose own entries are 0 for status 0 and
  // 242 for status 6. Status 6 is thus 218 after a fetch, but 242 after a save or a removal.
  if (status == 0 && operation == PrincipalOperation::kRemoval) {
    return KorStatusCode::kInvalidDeviceToken;
  }
  if (status == 6 && operation == PrincipalOperation::kFetch)
    return KorStatusCode::kPrincipalNotFound;
  return Lookup(kPrincipalStatuses, status, 501);
}

KorStatusCode ConnectorStatusToApiStatus(int32_t status) {
  return Lookup(kConnectorApiStatuses, status, 503);
}

KorStatusCode ConnectorStatusToKorStatusCode(int32_t status) {
  // This table ends at 39, so status 40 falls back to 214, while ConnectorStatusToApiStatus gives
  // 324 for it.
  return Lookup(kConnectorRoutingStatuses, status, 214);
}

KorStatusCode SecureStorageStatusToKorStatusCode(int32_t status) {
  return Lookup(kSecureStorageStatuses, status, 503);
}

std::string TeskConnectorStatusText(int32_t status) {
  return "TESKConnectorStatus:" + std::to_string(status);
}

std::string KorStatusCodeText(int32_t status) { return "KorStatusCode:" + std::to_string(status); }

std::string SecureStorageStatusText(int32_t status) {
  return "SecureStorageStatus:" + std::to_string(status);
}

std::string PrincipalMgrOperationStatusText(int32_t status) {
  return "PrincipalMgrOperationStatus:" + std::to_string(status);
}

}  // namespace zelvo::kor::internal
