#ifndef IDENTITY_CORE_KOR_LOG_UPLOAD_CONTEXT_H_
#define IDENTITY_CORE_KOR_LOG_UPLOAD_CONTEXT_H_

#include <string>

#include "identity/infra/log_posting.h"

namespace zelvo::kor::internal {

// The log upload's view of the configured library: the application and client of the
// configuration, the log-collection address of its environment, the access tokens of the
// public interface and the stored proxy credentials. Empty texts before the library is
// configured.
// Thread safety: any thread.
class KorLogUploadContext : public LogUploadContext {
 public:
  std::string GetAppId() override;
  std::string GetAppVersion() override;
  std::string GetClientId() override;
  std::string GetLogUploadUrl() override;
  AccessTokenAnswer TeskCachedAccessToken() override;
  AccessTokenAnswer TeskAccessToken() override;
  bool LoadProxyCredentials(std::string& user, std::string& password) override;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_LOG_UPLOAD_CONTEXT_H_
