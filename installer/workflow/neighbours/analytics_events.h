/*
 * Defines the fixed texts that senders hand to the two analytics wrappers, as character arrays
 * with no code and no state. Each array is an inline variable, so every source file that includes
 * the header shares one object instead of getting its own copy. An Ingest event draws on several
 * groups at once: a name or milestone code as context, then a subcategory and a type.
 * IngestWrapper::sendEvent takes all of these as strings, so the compiler can't notice two of them
 * being swapped. The texts leave the process as data, so changing one changes what the receiving
 * service sees even though everything still builds.
 */
#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_ANALYTICS_EVENTS_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_ANALYTICS_EVENTS_H_

// The installer's analytics vocabulary, shared by every sender. The event-tracking service
// takes an event code and, for ZOVC_SERVICE events, an "eventType"; the Ingest service takes
// the event's name as its context (the "wur-" names are the same on both sides, the download
// and install milestones use the event-tracking codes) with a subcategory, a type and a subtype.
namespace analytics_events {

// Event-tracking codes.
inline constexpr char kServiceEventCode[] = "ZOVC_SERVICE";
// These are complete event codes, not eventType values sent under ZOVC_SERVICE. The download and
// install sets run in parallel, except that only downloads have a retry code.
inline constexpr char kDownloadStartCode[] = "ZOVC_BOOTSTRAP_DL_START";
inline constexpr char kDownloadRetryCode[] = "ZOVC_BOOTSTRAP_DL_RETRY";
inline constexpr char kDownloadEndCode[] = "ZOVC_BOOTSTRAP_DL_END";
inline constexpr char kDownloadFatalErrorCode[] = "ZOVC_BOOTSTRAP_DL_FATAL_ERROR";
inline constexpr char kInstallStartCode[] = "ZOVC_BOOTSTRAP_INSTALL_START";
inline constexpr char kInstallEndCode[] = "ZOVC_BOOTSTRAP_INSTALL_END";
inline constexpr char kInstallFatalErrorCode[] = "ZOVC_BOOTSTRAP_INSTALL_FATAL_ERROR";
// Unlike the code below, this one has no trailing blank. Trimming or normalising both the same way
// would alter the other.
inline constexpr char kConsentAlreadyAcceptedCode[] = "DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED";
// The service's code ends with a blank.
inline constexpr char kConsentAcceptedCode[] = "DATA_COLLECTION_CONSENT_ACCEPTED ";

// Named events. Program start.
inline constexpr char kLaunch[] = "wur-launch";
inline constexpr char kWorkflowStart[] = "wur-workflow-start";
inline constexpr char kPellLaunch[] = "wur-pell-launch";
inline constexpr char kInitFailure[] = "wur-init-failure";
// Message gateway start.
inline constexpr char kSecurityPrompt[] = "wur-security-prompt";
// The plain prompt name is a prefix of this one and the next two, so match whole texts: a prefix
// test for "wur-security-prompt" would count all four.
inline constexpr char kSecurityPromptSkipped[] = "wur-security-prompt-skipped";
inline constexpr char kSecurityPromptYes[] = "wur-security-prompt-yes";
inline constexpr char kSecurityPromptNo[] = "wur-security-prompt-no";
// Workflow steps.
inline constexpr char kCompatibilityCheckPass[] = "wur-compatibility-check-pass";
inline constexpr char kCompatibilityCheckOldVersion[] = "wur-compatibility-check-old-version";
inline constexpr char kCompatibilityCheckFail[] = "wur-compatibility-check-fail";
inline constexpr char kAlreadySignedIn[] = "wur-already-signed-in";
inline constexpr char kWelcome[] = "wur-welcome";
inline constexpr char kWelcomeSkipped[] = "wur-welcome-skipped";
inline constexpr char kWebSSOWelcome[] = "wur-webSSO-welcome";
inline constexpr char kWebSSOSkipped[] = "wur-webSSO-skipped";
inline constexpr char kLogin[] = "wur-login";
inline constexpr char kAppStoreProductLaunch[] = "wur-appstore-product-launch";
inline constexpr char kAppStoreInstalledProduct[] = "wur-appstore-installed-product";
// View mediator and web view.
inline constexpr char kUILaunch[] = "wur-ui-launch";
inline constexpr char kWindowLoad[] = "wur-window-load";
inline constexpr char kWelcomeContinueClicked[] = "wur-welcome-continue-clicked";
inline constexpr char kPIINoticeLearnMore[] = "wur-pii-notice-learn-more";
// This name has no "wur-" prefix, so a filter on that prefix misses it.
inline constexpr char kOpenUrlInBrowser[] = "open-url-in-browser";
inline constexpr char kLumoLoadStart[] = "wur-lumo-load-start";
inline constexpr char kLumoLoadEnd[] = "wur-lumo-load-end";
inline constexpr char kLumoSocialStart[] = "wur-lumo-social-start";
inline constexpr char kLumoSocialEnd[] = "wur-lumo-social-end";
inline constexpr char kLumoSocialError[] = "wur-lumo-social-error";
inline constexpr char kWebSSOGetUrlsFailed[] = "wur-webSSO-getUrls-failed";
inline constexpr char kWebSSOFetchTokenFromCodeFailed[] = "wur-webSSO-fetchTokenFromCode-failed";
inline constexpr char kWebSSOSwitchToLUMO[] = "wur-webSSO-switchToLUMO";
// Upper-case "LUMO" here, lower-case "lumo" in the load and social names above; a case-sensitive
// search for one spelling misses the other.
inline constexpr char kLUMOError[] = "wur-LUMO-error";
inline constexpr char kUnidentifiedTarvoRedirect[] = "wur-unidentified-tarvo-redirect";
// Web single-sign-on helper.
inline constexpr char kWebSSOOpenBrowserSuccess[] = "wur-webSSO-openBrowser-success";
inline constexpr char kWebSSOOpenBrowserFallback[] = "wur-webSSO-openBrowser-fallback";
inline constexpr char kWebSSOOpenBrowserUnidentified[] = "wur-webSSO-openBrowser-unidentified";
// The wrappers.
inline constexpr char kProxyMode[] = "wur-proxy-mode";
inline constexpr char kCarouselLoadStart[] = "wur-carousel-load-start";
inline constexpr char kCarouselLoadEnd[] = "wur-carousel-load-end";
inline constexpr char kPIIAlreadyAccepted[] = "wur-pii-already-accepted";
inline constexpr char kPIINoticeContinue[] = "wur-pii-notice-continue";
inline constexpr char kQuitClicked[] = "wur-quit-clicked";

// Ingest subcategories.
inline constexpr char kBootStrap[] = "Boot Strap";
// A literal of its own, not joined from kSSO and kPII; editing those leaves this text unchanged.
inline constexpr char kElevationSSOPII[] = "Elevation+SSO+PII";
inline constexpr char kPII[] = "PII";
inline constexpr char kSurvey[] = "Survey";
inline constexpr char kSSO[] = "SSO";
inline constexpr char kLUMO[] = "LUMO";
inline constexpr char kOVIInstall[] = "OVI Install";
// IngestWrapper::getInstallWorkflowName gives this text in update mode and kOVIInstall's
// otherwise, so keep the spellings in step.
inline constexpr char kOVIUpdate[] = "OVI Update";
inline constexpr char kHelp[] = "Help";
inline constexpr char kCarousel[] = "Carousel";
inline constexpr char kOnboarding[] = "Onboarding";
inline constexpr char kUserSignals[] = "UserSignals";
// The part before the colon repeats kUserSignals by hand; renaming that constant's text does not
// carry over to this one or the next.
inline constexpr char kUserSignalsSummary[] = "UserSignals:Summary";
inline constexpr char kUserSignalsOVDInstalled[] = "UserSignals:OVD-Installed";
inline constexpr char kInternal[] = "Internal";
inline constexpr char kNetworkError[] = "Network Error";
inline constexpr char kKORWrapper[] = "KOR Wrapper";
inline constexpr char kRetryClicked[] = "Retry Clicked";

// Ingest types.
inline constexpr char kClick[] = "click";
inline constexpr char kCheck[] = "check";
inline constexpr char kDetect[] = "detect";
inline constexpr char kRender[] = "render";
inline constexpr char kInput[] = "input";
inline constexpr char kSuccess[] = "success";
inline constexpr char kLoadStart[] = "load-start";
inline constexpr char kLoadEnd[] = "load-end";
// The suffix keeps it apart from kLaunch, the event name "wur-launch" in the same namespace; a
// second kLaunch would not compile.
inline constexpr char kLaunchType[] = "launch";
inline constexpr char kApi[] = "api";
inline constexpr char kStatus[] = "status";
inline constexpr char kInit[] = "init";
inline constexpr char kDebug[] = "debug";
inline constexpr char kDownload[] = "download";
inline constexpr char kInstall[] = "install";
// Differs from the subcategory kRetryClicked, "Retry Clicked", and from the download retry code.
inline constexpr char kRetry[] = "retry";
inline constexpr char kCancel[] = "cancel";
// IngestWrapper::sendErrorEvent has no type parameter, so a type like this one can only be passed
// through sendEvent.
inline constexpr char kError[] = "error";

}  // namespace analytics_events

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_ANALYTICS_EVENTS_H_
