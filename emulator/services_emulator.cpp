#include "emulator/services_emulator.h"

#include <optional>

#include "emulator/analytics_service.h"
#include "emulator/cdn_service.h"
#include "emulator/package_service.h"
#include "emulator/root_folder.h"

namespace emulator {

std::unique_ptr<HttpServer> StartServicesEmulator(const EmulatorOptions& options,
                                                  std::string& error) {
  std::optional<RootFolder> root = RootFolder::Open(options.rootFolder, error);
  if (!root) return nullptr;
  std::unique_ptr<HttpServer> server = HttpServer::Start(options.server, error);
  if (!server) return nullptr;
  server->MountPath(kPackageServicePath, std::make_shared<PackageService>(*root));
  server->MountPath(kHealthCheckPath, std::make_shared<HealthCheckService>());
  server->MountPath(kIngestServicePath, std::make_shared<IngestService>());
  server->MountPath(kEventTrackingServicePath, std::make_shared<EventTrackingService>());
  server->MountPrefix("/", std::make_shared<CdnService>(*root));
  return server;
}

}  // namespace emulator
