/*
 * Fills a ContextComponents with the factories and functions that decide which implementations the
 * application context works with. Nothing is built while the struct is filled: an object is made
 * when its factory is called, and the caller then owns it through the returned unique_ptr. The two
 * desktop suite hooks and the browser lookup keep no pointer to a view or a context; they take it
 * as an argument or fetch it when they run.
 */
#include "installer/app/app_components.h"

#include "download/bootstrap/context_asset_downloader.h"
#include "foundation/system/desktop_helpers.h"
#include "installer/app/app_controller.h"
#include "installer/app/application_context.h"
#include "installer/app/view_mediator_context_host.h"
#include "installer/ipc/message_gateway.h"
#include "installer/ipc/message_gateway_context_host.h"
#include "installer/log/installer_log.h"
#include "services/analytics/ets_wrapper.h"
#include "services/analytics/ingest_wrapper.h"
#include "services/analytics/workflow_id_files.h"
#include "services/content/features_data.h"
#include "services/content/messaging_client_config.h"
#include "services/content/onboarding_carousel_manager.h"
#include "services/content/products_data.h"
#include "services/content/survey_manager.h"
#include "signin/kor_wrapper.h"
#include "signin/user_profile.h"
#include "signin/web_sso_browser.h"
#include "ui/view_mediator_silent.h"
#include "ui/view_mediator_ui.h"

ContextComponents DefaultContextComponents() {
  ContextComponents components;
  components.etsWrapper = [] { return std::make_unique<services::ETSWrapper>(); };
  components.ingestWrapper = [] { return std::make_unique<services::IngestWrapper>(); };
  components.userProfile = [] {
    return std::make_unique<signin::UserProfile>(
        std::make_unique<signin::KORWrapper>(signin::MakeContextKORWrapperHost()));
  };
  components.surveyManager = [] { return std::make_unique<services::SurveyManager>(); };
  components.productsData = [] { return std::make_unique<services::ProductsData>(); };
  components.featuresData = [] { return std::make_unique<services::FeaturesData>(); };
  components.onboardingCarouselManager = [] {
    return std::make_unique<services::OnboardingCarouselManager>();
  };
  components.messagingClientConfig = [] {
    return std::make_unique<services::MessagingClientConfig>();
  };
  components.assetDownloader = [] { return bootstrap::MakeContextAssetDownloader(); };
  components.webSSOBrowser = [] {
    // The browser setting is read from the context's configuration each time this inner lambda is
    // called, not when the object is built, so a configuration loaded in between still counts.
    return std::make_unique<signin::WebSSOBrowser>(
        [] { return ApplicationContext::getInstance()->configXml.getBrowser(); });
  };
  components.workflowIdStore = [] { return std::make_unique<WorkflowIdFiles>(InstallerLogHook); };
  components.messageGateway = [] {
    return std::make_unique<MessageGateway>(std::make_unique<ContextGatewayHost>());
  };
  components.viewMediatorSilent = [] {
    return std::make_unique<ViewMediatorSilent>(std::make_unique<ContextViewMediatorHost>());
  };
  // Unlike the silent mediator, the windowed one takes the command line, so this factory has to be
  // called with the program's own argc and argv.
  components.viewMediatorUI = [](int argc, const char* const* argv) {
    return std::make_unique<ViewMediatorUI>(std::make_unique<ContextViewMediatorHost>(), argc,
                                            argv);
  };
  components.runUIApplication = &runUIApplication;
  components.desktopSuite.ovd.windowDimensionsArgument = [](IViewMediator& view) {
    // Only the windowed mediator has window dimensions to pass on. With any other view the cast
    // gives null and the argument is an empty string.
    auto* windowed = dynamic_cast<ViewMediatorUI*>(&view);
    return windowed ? windowed->getWindowDimensionsArgument() : std::string();
  };
  components.desktopSuite.enableCloseButton = [](bool enabled) {
    // A dynamic_cast of a null pointer is null too, so this one test covers both a context without
    // a mediator and a mediator without a window; in either case the call does nothing.
    auto* windowed = dynamic_cast<ViewMediatorUI*>(ApplicationContext::getInstance()->viewMediator());
    if (windowed != nullptr) EnableWindowCloseButton(windowed->getMainWindow(), enabled);
  };
  return components;
}
