#ifndef INSTALLER_APP_CONTEXT_COMPONENTS_H_
#define INSTALLER_APP_CONTEXT_COMPONENTS_H_

#include <functional>
#include <memory>
#include <string>

#include "installer/install/suite/desktop_suite.h"
#include "installer/workflow/message_gateway_interface.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/asset_downloader.h"
#include "installer/workflow/neighbours/online_services.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/product_install_interface.h"
#include "installer/workflow/workflow_clock.h"

// How the application context makes the services it owns. The composition root fills this with
// the real implementations; tests fill it with recording fakes. A maker left empty makes no
// object, and the context then goes without it.
struct ContextComponents {
  template <typename T>
  using Maker = std::function<std::unique_ptr<T>()>;

  Maker<ETSWrapper> etsWrapper;
  Maker<IngestWrapper> ingestWrapper;
  Maker<UserProfile> userProfile;
  Maker<IMessageGateway> messageGateway;
  Maker<SurveyManager> surveyManager;
  Maker<ProductsData> productsData;
  Maker<FeaturesData> featuresData;
  Maker<OnboardingCarouselManager> onboardingCarouselManager;
  Maker<MessagingClientConfig> messagingClientConfig;
  Maker<IProductInstallManager> productInstallManager;
  Maker<AssetDownloader> assetDownloader;
  Maker<WebSSOBrowser> webSSOBrowser;
  Maker<WorkflowIdStore> workflowIdStore;
  // The windowed view mediator of the UI role, made from the argument vector.
  std::function<std::unique_ptr<IViewMediator>(int argc, const char* const* argv)>
      viewMediatorUI;
  // The view mediator of the elevated child and the silent role.
  Maker<IViewMediator> viewMediatorSilent;
  // Runs the UI role's application loop and returns its result.
  std::function<int()> runUIApplication;

  // How the desktop suite's managers start programs and keep time; its install-helper hand-over
  // is always the workflow's own.
  DesktopSuite::Hooks desktopSuite;

  std::shared_ptr<WorkflowClock> clock = SystemWorkflowClock();
  // The bundle the program runs from; empty: the running bundle.
  std::string bundlePath;
};

#endif  // INSTALLER_APP_CONTEXT_COMPONENTS_H_
