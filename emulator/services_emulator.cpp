/*
 * Puts the emulator together: it opens the root folder, starts the HTTP server and mounts the
 * services on their routes. The services are built around one identity state and one record store,
 * so a token issued on one route can be known on another. Only opening the folder and starting the
 * server can end in null with an error.
 */
#include "emulator/services_emulator.h"

#include <optional>

#include "emulator/analytics_service.h"
#include "emulator/cdn_service.h"
#include "emulator/content_services.h"
#include "emulator/control_service.h"
#include "emulator/delegation_service.h"
#include "emulator/identity_service.h"
#include "emulator/package_service.h"
#include "emulator/root_folder.h"
#include "emulator/signin_pages.h"

namespace emulator {

std::unique_ptr<ServicesEmulator> ServicesEmulator::Start(const EmulatorOptions& options,
                                                          std::string& error) {
  // The folder comes first, so that a bad one fails before a server is started.
  std::optional<RootFolder> root = RootFolder::Open(options.rootFolder, error);
  if (!root) return nullptr;
  std::unique_ptr<HttpServer> server = HttpServer::Start(options.server, error);
  if (!server) return nullptr;
  auto identity = std::make_shared<IdentityState>(options.services);
  auto records = std::make_shared<ServiceRecords>();

  server->MountPath(kTokenPath, std::make_shared<TokenService>(identity));
  // One object answers for all these paths, and possibly on several threads at once.
  const auto api = std::make_shared<IdentityApiService>(identity);
  for (const char* path :
       {kProfilePath, kInvalidateTokenPath, kJumpTokenPath, kJumpPath, kOrganizationsPath,
        kLogoutPath}) {
    server->MountPath(path, api);
  }
  const auto pages = std::make_shared<SignInPages>(identity);
  for (const char* path : {kAuthorizePath, kAuthorizeFinishPath, kOrganizationSignInPath}) {
    server->MountPath(path, pages);
  }
  const auto delegation = std::make_shared<DelegationService>(identity);
  for (const char* path : {kDelegationUrlsPath, kDelegationInternalPath, kDelegationExternalPath}) {
    server->MountPath(path, delegation);
  }
  // The folder is used again for the CDN below, so it must not be moved from here.
  server->MountPath(kPackageServicePath, std::make_shared<PackageService>(*root));
  server->MountPath(kHealthCheckPath, std::make_shared<HealthCheckService>());
  server->MountPath(kProductCataloguePath, std::make_shared<CatalogueService>(identity));
  server->MountPath(kFeaturesPath, std::make_shared<FeatureService>(identity));
  const auto content = std::make_shared<HomeContentService>(identity, records);
  // These are prefixes because the context follows in the path, as in "/<context>/answers" after
  // kAnswersPrefix.
  for (const char* prefix : {kOnboardingPrefix, kQuestionnairePrefix, kAnswersPrefix}) {
    server->MountPrefix(prefix, content);
  }
  server->MountPath(kIngestServicePath, std::make_shared<IngestService>(records));
  server->MountPath(kEventTrackingServicePath, std::make_shared<EventTrackingService>(records));
  server->MountPath(kLogUploadPath, std::make_shared<LogUploadService>(identity, records));
  // The control service gets the server's own fault script and request log, so what it changes
  // acts on the running server.
  if (options.control) {
    server->MountPrefix(kControlPrefix, std::make_shared<ControlService>(
                                            server->faults(), server->requests(), identity, records));
  }
  // Every path starts with "/", so this route takes what no other one does, such as a package
  // file.
  server->MountPrefix("/", std::make_shared<CdnService>(*root));
  // The shared pointers are moved only here, after the last service has been given them.
  return std::make_unique<ServicesEmulator>(std::move(server), std::move(identity),
                                            std::move(records));
}

std::unique_ptr<HttpServer> StartServicesEmulator(const EmulatorOptions& options,
                                                  std::string& error) {
  std::unique_ptr<ServicesEmulator> emulator = ServicesEmulator::Start(options, error);
  if (!emulator) return nullptr;
  // TakeServer can only be called on an rvalue, hence the move. The emulator is destroyed on
  // return and drops its hold on the identity state and records, which live on through the
  // server's services.
  return std::move(*emulator).TakeServer();
}

}  // namespace emulator
