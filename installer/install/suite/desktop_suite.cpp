/*
 * Creates the managers and connects them through callbacks, so that messages from the library
 * reach the manager concerned and the managers can ask or start one another, and stops them again
 * in shutdown, which the destructor also calls.
 */
#include "installer/install/suite/desktop_suite.h"

#include "installer/app/application_context.h"

DesktopSuite::DesktopSuite(ApplicationContext& context, Hooks hooks) {
  tolvek_ = std::make_unique<TolvekWrapperHelper>([&context] { return context.isShuttingDown.load(); },
                                                  hooks.libraryPath);
  // This must precede the move of hooks.ovd on the next line; a clock already named there wins.
  if (!hooks.ovd.clock) hooks.ovd.clock = hooks.clock;
  ovd_ = std::make_unique<OVDManager>(context, std::move(hooks.ovd));
  OVDManager* ovd = ovd_.get();
  products_ = std::make_unique<ProductInstallManager>(
      context, *tolvek_,
      ProductInstallManager::Hooks{std::move(hooks.enableCloseButton),
                                   std::move(hooks.runsTranslated),
                                   [ovd] { ovd->launchOVDForWorkflow(); }, hooks.clock});
  ProductInstallManager* products = products_.get();
  async_ = std::make_unique<AsyncProductInstallManager>(
      context, *ovd_, [products] { return products->isErrorOrConfirmationPending(); });
  AsyncProductInstallManager* async = async_.get();
  // The routes come last because they capture pointers to the managers, which must exist by then.
  tolvek_->setRoutes(TolvekMessageRoutes{
      [async](const std::string& data) { async->processDeploymentEvent(data); },
      [ovd] { ovd->handleAppsUILoaded(); },
      [products](int type, const std::string& text) { products->processAppsBLMsg(type, text); }});
}

DesktopSuite::~DesktopSuite() { shutdown(); }

void DesktopSuite::shutdown() {
  tolvek_->close();
  products_->shutdown();
  ovd_->shutdown();
}
