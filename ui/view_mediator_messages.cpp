// The senders: every message native code sends to the pages.
#include <string>
#include <vector>

#include "foundation/text/json_members.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/workflow_types.h"
#include "ui/view_mediator_base.h"

namespace {

constexpr char kCategory[] = "ViewMediatorBase";

const char* Flag(bool value) { return value ? "true" : "false"; }

Json::Value TextArray(const std::vector<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const std::string& text : texts) array.append(text);
  return array;
}

// The feedback options of the quit confirmation on `screen`.
std::vector<std::string> QuitFeedbackOptions(int32_t screen, bool showSSOInfo,
                                             bool showElevationInfo) {
  switch (screen) {
    case NO_SCREEN:
    case SPINNER_BEFORE_WELCOME_SCREEN:
    case SPINNER_BETWEEN_WELCOME_LUMO:
    case SPINNER_BEFORE_LUMO_TYPE3:
    case SPINNER_BEFORE_WEBSSO_POLLING_SCREEN:
      return {"InstallerStuck", "TakingTooLong", "InstallDifferentApp", "ChangedMind",
              "SomethingElse"};
    case WELCOME_SCREEN: {
      std::vector<std::string> options;
      if (showSSOInfo) options.insert(options.end(), {"NoZelvoID", "CantRememberZelvoID"});
      if (showElevationInfo) options.push_back("DontKnowAdmin");
      if (showElevationInfo && !showSSOInfo) options.push_back("NoPermissions");
      options.push_back("InstallDifferentApp");
      // Never more than five: the page has room for no more.
      if (!(showSSOInfo && showElevationInfo)) options.push_back("ChangedMind");
      options.push_back("SomethingElse");
      return options;
    }
    case LUMO_SCREEN:
      return {"NoZelvoID", "CantRememberZelvoID", "InstallDifferentApp", "ChangedMind",
              "SomethingElse"};
    case SURVEY_SCREEN:
    case GDPR_SCREEN:
      return {"NoDataCollected", "ChangedMind", "SomethingElse"};
    default:
      return {"InstallerStuck", "TakingTooLong", "ChangedMind", "SomethingElse"};
  }
}

}  // namespace

void ViewMediatorBase::showStatusScreen(int kind) {
  const char* name = "showSpinnerScreen";
  if (kind == 1) name = "showReconnectScreen";
  if (kind == 2) name = "showResumeScreen";
  if (kind == 3) name = "showQuittingScreen";
  sendMessageToView(name, "");
}

void ViewMediatorBase::showWelcomeScreen(bool showElevationInfo, bool showSSOInfo) {
  showElevationInfo_ = showElevationInfo;
  showSSOInfo_ = showSSOInfo;
  host().setCurrentScreen(WELCOME_SCREEN);
  Json::Value data(Json::objectValue);
  data["showElevationInfo"] = showElevationInfo;
  data["showSSOInfo"] = showSSOInfo;
  sendMessageToView("showWelcomeScreen", json_members::WriteCompactJson(data));
}

void ViewMediatorBase::showWebSSOPollingScreen() {
  sendMessageToView("showWebSSOPollingScreen", "");
}

void ViewMediatorBase::showLUMOScreen() { sendMessageToView("showLUMOScreen", ""); }

void ViewMediatorBase::showMainScreen() {
  host().setCurrentScreen(MAIN_SCREEN);
  host().etsWrapper().sendServiceEvent(analytics_events::kWindowLoad);
  IngestWrapper& ingest = host().ingestWrapper();
  ingest.sendEvent(analytics_events::kWindowLoad, ingest.getInstallWorkflowName(), "render",
                   "screen", "", {});
  sendMessageToView("showMainScreen", "");
}

void ViewMediatorBase::showProgressScreen() { sendMessageToView("showProgressScreen", ""); }

void ViewMediatorBase::showGDPRScreen() { sendMessageToView("showGDPRScreen", ""); }

void ViewMediatorBase::updateUserProfile() {
  Json::Value data(Json::objectValue);
  data["email"] = host().userProfile().email();
  sendMessageToView("updateUserProfile", json_members::WriteCompactJson(data));
}

void ViewMediatorBase::initMessagingClient() {
  MessagingClientConfig* config = host().messagingClientConfig();
  if (config == nullptr) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "initMessagingClient: no messaging client configuration");
    return;
  }
  sendJsonToView("initMessagingClient", config->getConfigString());
}

void ViewMediatorBase::showErrorAlert(const std::string& messageKey, int alertType,
                                      const std::string& codeText,
                                      const std::string& errorParameter,
                                      const std::string& titleKey, const std::string& moreInfoLink,
                                      bool appendParametersAtEnd,
                                      const std::vector<std::string>& fixKeys,
                                      const std::string& additionalDescription) {
  ProductsData* products = host().productsData();
  Json::Value alert(Json::objectValue);
  alert["errorType"] = messageKey;
  alert["errorTitle"] = titleKey;
  alert["errorCode"] = codeText;
  alert["errorParam"] = errorParameter;
  alert["moreInfoLink"] = moreInfoLink;
  alert["showOpen"] = Flag(alertType == ALERT_OPEN);
  alert["showRetry"] = Flag(alertType == ALERT_RETRY);
  alert["showContinue"] = Flag(alertType == ALERT_CONTINUE);
  alert["showInstallOrvane"] = Flag(alertType == ALERT_INSTALL_ORVANE);
  alert["appendParamsAtEnd"] = Flag(appendParametersAtEnd);
  alert["systemRequirementURL"] = products != nullptr ? products->getSystemRequirementURL() : "";
  alert["appendChatClientLink"] = "true";
  if (alertType == ALERT_SYSTEM_REQUIREMENTS) alert["showSystemReq"] = "true";
  if (!fixKeys.empty()) alert["errorFixes"] = TextArray(fixKeys);
  if (!additionalDescription.empty()) alert["additionalErrorDescription"] = additionalDescription;
  sendMessageToView("showErrorAlert", json_members::WriteCompactJson(alert));
}

void ViewMediatorBase::showConfirmationAlert(const std::string& messageKey,
                                             const std::string& titleKey) {
  Json::Value alert(Json::objectValue);
  alert["errorType"] = messageKey;
  alert["errorTitle"] = titleKey;
  alert["showContinue"] = "true";
  alert["dialogTypeConfirmation"] = "true";
  sendMessageToView("showErrorAlert", json_members::WriteCompactJson(alert));
}

void ViewMediatorBase::showCompatibilityErrorAlert(const std::string& messageKey,
                                                   const std::string& titleKey,
                                                   const std::string& codeText, int alertType,
                                                   const std::vector<std::string>& detailLines) {
  ProductsData* products = host().productsData();
  Json::Value alert(Json::objectValue);
  alert["errorType"] = messageKey;
  alert["errorTitle"] = titleKey;
  alert["errorCode"] = codeText;
  alert["showRetry"] = Flag(alertType == ALERT_RETRY);
  alert["showContinue"] = Flag(alertType == ALERT_CONTINUE);
  alert["systemRequirementURL"] = products != nullptr ? products->getSystemRequirementURL() : "";
  alert["showSystemReq"] = "true";
  alert["showIncompatibilityDetails"] = "true";
  if (!detailLines.empty()) alert["errorFixes"] = TextArray(detailLines);
  sendMessageToView("showErrorAlert", json_members::WriteCompactJson(alert));
}

void ViewMediatorBase::showProxyAlert() {
  host().etsWrapper().sendProxyModeEvent();
  sendMessageToView("showProxyAlert", "");
}

void ViewMediatorBase::showQuitConfirmation() {
  host().ingestWrapper().sendEvent("", "", "render", "feedback", "", {});
  Json::Value data(Json::objectValue);
  data["isMessageFromNative"] = "true";
  data["showQuitConfirmationFeedback"] = true;
  data["feedbackOptions"] =
      TextArray(QuitFeedbackOptions(host().getCurrentScreen(), showSSOInfo_, showElevationInfo_));
  sendMessageToView("showQuitConfirmation", json_members::WriteCompactJson(data));
}

void ViewMediatorBase::updateInstallWeightage(const std::string& json) {
  sendMessageToView("updateInstallWeightage", json);
}

void ViewMediatorBase::updateZOVInstallWeightage(int percent) {
  sendMessageToView("updateZOVInstallWeightage", std::to_string(percent));
}

void ViewMediatorBase::updateZOVProgress(int percent) {
  sendMessageToView("updateZOVProgress", std::to_string(percent));
}

void ViewMediatorBase::updateProductProgress(int32_t percent) {
  sendMessageToView("updateProductProgress", std::to_string(percent));
}

void ViewMediatorBase::updateAsyncProgress(int32_t percent) {
  sendMessageToView("updateAsyncProgress", std::to_string(percent));
}

void ViewMediatorBase::updateZdsInitProgress() { sendMessageToView("updateZdsInitProgress", ""); }

void ViewMediatorBase::showLaunchingScreen() {
  host().setCurrentScreen(LAUNCH_SCREEN);
  sendMessageToView("showLaunchingScreen", "");
}

void ViewMediatorBase::showInstallCompleteWidget(const std::string& text) {
  const std::string locale = host().locale();
  if (locale == "zh_CN" || locale == "zh_TW") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside showInstallCompleteWidget. Skip showing installCompleteWidget for "
                   "restrictedLocales: %s",
                   locale.c_str());
  } else {
    sendMessageToView("showInstallComplete", text);
  }
  host().ingestWrapper().sendEvent("", "UserSignals:OVD-Installed", "render", "modal", "", {});
}

void ViewMediatorBase::loadSurvey(const std::string& json) { sendJsonToView("loadSurvey", json); }

void ViewMediatorBase::loadOnboarding(const std::string& json) {
  sendJsonToView("loadOnboarding", json);
}

void ViewMediatorBase::showOnboardingSpinner() { sendMessageToView("showOnboardingSpinner", ""); }

void ViewMediatorBase::sendJsonToView(const std::string& name, const std::string& json) {
  std::string data = json;
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  sendMessageToView(name, data);
}
