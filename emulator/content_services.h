#ifndef EMULATOR_CONTENT_SERVICES_H_
#define EMULATOR_CONTENT_SERVICES_H_

#include <memory>

#include "emulator/identity_state.h"
#include "emulator/service.h"
#include "emulator/service_records.h"

namespace emulator {

// The product catalogue: GET answers the configured product versions as a "channels" document,
// only those of the query's "sapCode" when it names one.
class CatalogueService : public Service {
 public:
  explicit CatalogueService(std::shared_ptr<IdentityState> state) : state_(std::move(state)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<IdentityState> state_;
};

// The feature-flag service: GET answers the configured features as a "feature-response"
// document. A request with a bearer token that is not a valid access token gets 401.
class FeatureService : public Service {
 public:
  explicit FeatureService(std::shared_ptr<IdentityState> state) : state_(std::move(state)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<IdentityState> state_;
};

// The home-content service: GET of the onboarding and the questionnaire of a context answers
// the configured JSON content; POST of a context's answers records them and answers {}. The
// "x-api-key" must be a client id of the configuration (else 403); a bearer token, when one
// is sent, must be a valid access token (else 401).
class HomeContentService : public Service {
 public:
  HomeContentService(std::shared_ptr<IdentityState> state, std::shared_ptr<ServiceRecords> records)
      : state_(std::move(state)), records_(std::move(records)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<IdentityState> state_;
  std::shared_ptr<ServiceRecords> records_;
};

// The log-upload service: POST of a log file with "X-Api-Key" a client id of the configuration
// (else 403) and "Authorization: Bearer" a valid access token (else 401); larger than the
// configured limit: 413. Records what it takes and answers 200.
class LogUploadService : public Service {
 public:
  LogUploadService(std::shared_ptr<IdentityState> state, std::shared_ptr<ServiceRecords> records)
      : state_(std::move(state)), records_(std::move(records)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<IdentityState> state_;
  std::shared_ptr<ServiceRecords> records_;
};

}  // namespace emulator

#endif  // EMULATOR_CONTENT_SERVICES_H_
