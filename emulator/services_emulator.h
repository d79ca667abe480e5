#ifndef EMULATOR_SERVICES_EMULATOR_H_
#define EMULATOR_SERVICES_EMULATOR_H_

#include <memory>
#include <string>

#include "emulator/http_server.h"
#include "emulator/identity_state.h"
#include "emulator/service_paths.h"
#include "emulator/service_records.h"
#include "emulator/services_config.h"

namespace emulator {

struct EmulatorOptions {
  std::string rootFolder;  // the packages, their manifests and the catalogue
  ServerOptions server;
  // Clients, account, addresses and content; the defaults have random secrets.
  ServicesConfiguration services = DefaultServicesConfiguration();
  // Mounts the control route (zov-services --control).
  bool control = false;
};

// A server playing every one of the maker's services the installer calls: identity and its
// sign-in pages, delegation, the package service and its health check, the product catalogue,
// feature flags, onboarding and questionnaire content with the answers, analytics ingest and
// event tracking, log upload and, on every other path, the CDN of the root folder.
class ServicesEmulator {
 public:
  // Null, with `error`, when the folder or the server cannot be had.
  static std::unique_ptr<ServicesEmulator> Start(const EmulatorOptions& options, std::string& error);

  HttpServer& server() { return *server_; }
  std::string BaseUrl() const { return server_->BaseUrl(); }
  IdentityState& identity() { return *identity_; }
  const ServicesConfiguration& services() const { return identity_->config(); }
  const ServiceRecords& records() const { return *records_; }
  // The server alone, which keeps the services and what they share; the emulator is spent.
  std::unique_ptr<HttpServer> TakeServer() && { return std::move(server_); }

  ServicesEmulator(std::unique_ptr<HttpServer> server, std::shared_ptr<IdentityState> identity,
                   std::shared_ptr<ServiceRecords> records)
      : identity_(std::move(identity)), records_(std::move(records)), server_(std::move(server)) {}

 private:
  std::shared_ptr<IdentityState> identity_;
  std::shared_ptr<ServiceRecords> records_;
  // Stopped first: no request is answered once the state goes.
  std::unique_ptr<HttpServer> server_;
};

// The same server, for callers that need no more than it.
std::unique_ptr<HttpServer> StartServicesEmulator(const EmulatorOptions& options,
                                                  std::string& error);

}  // namespace emulator

#endif  // EMULATOR_SERVICES_EMULATOR_H_
