#ifndef EMULATOR_PACKAGE_SERVICE_H_
#define EMULATOR_PACKAGE_SERVICE_H_

#include <string>

#include "emulator/root_folder.h"
#include "emulator/service.h"

namespace emulator {

// Every occurrence of this text in the catalogue becomes the server's base URL, so that a
// catalogue written before the port is known can point at this server's CDN.
inline constexpr char kBaseUrlPlaceholder[] = "{{BASE_URL}}";
inline constexpr char kCatalogueFileName[] = "applications.xml";

// The package service: answers the installer's catalogue query with the catalogue file of the
// served folder. The query must name both applications ("name=Orvane", "name=OVWUR"), a
// "platform", and an "osVersion" or a "version"; anything else gets 400 saying what is missing.
// GET and HEAD only.
class PackageService : public Service {
 public:
  explicit PackageService(RootFolder root) : root_(std::move(root)) {}

  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  RootFolder root_;
};

// The check that the CDN answers: 200 with no body to GET and HEAD.
class HealthCheckService : public Service {
 public:
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;
};

}  // namespace emulator

#endif  // EMULATOR_PACKAGE_SERVICE_H_
