#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_ONLINE_SERVICES_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_ONLINE_SERVICES_H_

#include <string>
#include <vector>

// The online-service clients the application context owns. Each joins its own threads in its
// destructor.
// Thread safety: any thread.

class SurveyManager {
 public:
  virtual ~SurveyManager() = default;
  virtual void startSurvey() = 0;  // once only
  // True unless the questionnaire is on screen.
  virtual bool isSurveyComplete() = 0;
  virtual void endSurvey() = 0;  // posts the stored answers once
  virtual void setSurveyState(int state) = 0;
  // The page's render and click reports (JSON text).
  virtual void handleSurveyRendered(const std::string& data) = 0;
  virtual void handleSurveyAction(const std::string& data) = 0;
};

class ProductsData {
 public:
  virtual ~ProductsData() = default;
  // Non-zero `kind` fetches on a worker thread and answers at once. False when the catalogue
  // could not be had (or the worker not started).
  virtual bool fetchProductsData(const std::string& productCode, int kind) = 0;
  virtual bool hasProductVersions() = 0;
  virtual bool isTranslationModeEnabled() = 0;
  virtual bool getLanguageSetBundleId(std::string& bundleId) = 0;
  virtual std::vector<std::string> getProductVersions() = 0;
  virtual bool isVersionApplicable(const std::string& version) = 0;
  // The version's compatibility script, or empty.
  virtual std::string getCompatibilityCheckScript(const std::string& version) = 0;
  // "low-high", "low-" or "version" texts.
  virtual std::vector<std::string> getOSVersionRanges(const std::string& version) = 0;
  virtual std::string getSystemRequirementURL() = 0;
};

class FeaturesData {
 public:
  virtual ~FeaturesData() = default;
  // False when the reply is empty or not XML.
  virtual bool fetchFeaturesData() = 0;
  // Product codes of the feature data's reference product list.
  virtual std::vector<std::string> referenceProducts() = 0;
};

// Created only for in-app installers.
class OnboardingCarouselManager {
 public:
  virtual ~OnboardingCarouselManager() = default;
  virtual void fetchOnboardingContent() = 0;
  // Shows the carousel now, or as soon as its content is there.
  virtual void showOnboarding() = 0;
  // The page's render and action reports (JSON text).
  virtual void handleOnboardingRendered(const std::string& data) = 0;
  virtual void handleOnboardingAction(const std::string& data) = 0;
};

// The page messaging client's configuration, created on first request.
class MessagingClientConfig {
 public:
  virtual ~MessagingClientConfig() = default;
  // The configuration as compact JSON text.
  virtual std::string getConfigString() = 0;
};

// The bootstrapper workflow ids kept in files: kind 1 "temp_wur_wid", kind 2
// "temp_ins_wur_wid", made when missing.
class WorkflowIdStore {
 public:
  virtual ~WorkflowIdStore() = default;
  virtual std::string getWorkflowID(int kind) = 0;
};

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_ONLINE_SERVICES_H_
