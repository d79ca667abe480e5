#ifndef EMULATOR_SERVICES_EMULATOR_H_
#define EMULATOR_SERVICES_EMULATOR_H_

#include <memory>
#include <string>

#include "emulator/http_server.h"

namespace emulator {

// Where the installer finds each service below a server's base URL.
inline constexpr char kPackageServicePath[] = "/core/v1/applications";
inline constexpr char kHealthCheckPath[] = "/ZelvoESD/OVD/healthcheck";
inline constexpr char kIngestServicePath[] = "/ingest/";
inline constexpr char kEventTrackingServicePath[] = "/hsmessaging/rest";

struct EmulatorOptions {
  std::string rootFolder;  // the packages, their manifests and the catalogue
  ServerOptions server;
};

// A server playing the maker's services for the files of one folder: the package service, its
// health check, the analytics ingest and event-tracking services and, on every other path, the
// CDN.
std::unique_ptr<HttpServer> StartServicesEmulator(const EmulatorOptions& options,
                                                  std::string& error);

}  // namespace emulator

#endif  // EMULATOR_SERVICES_EMULATOR_H_
