#ifndef SERVICES_CONTENT_SURVEY_MANAGER_H_
#define SERVICES_CONTENT_SURVEY_MANAGER_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/http/http_connector.h"
#include "installer/workflow/neighbours/online_services.h"

namespace services {

// The survey client: fetches the questionnaire from the home-content service while the product
// installs, hands it to the page, reports the page's question renders and answer clicks as
// analytics events and posts the answers once, when the questionnaire ends or the run does.
//
// Thread safety: any thread. One lock guards the state and the answers and is released before
// the view, the onboarding client or analytics are called. The destructor cancels a running
// questionnaire request and waits for an answers post in flight (bounded by its time-out), so
// that the answers are not lost and no completion reaches a destroyed manager.
class SurveyManager : public ::SurveyManager {
 public:
  static constexpr int kIdle = 0;
  static constexpr int kRequesting = 1;
  static constexpr int kFailed = 2;
  static constexpr int kOnScreen = 3;
  static constexpr int kDone = 4;

  SurveyManager() = default;
  ~SurveyManager() override;
  SurveyManager(const SurveyManager&) = delete;
  SurveyManager& operator=(const SurveyManager&) = delete;

  void startSurvey() override;
  bool isSurveyComplete() override;
  void endSurvey() override;
  void setSurveyState(int state) override;
  void handleSurveyRendered(const std::string& data) override;
  void handleSurveyAction(const std::string& data) override;

  int surveyState() const;
  // The requests as they would be sent now; the base address ends in "/".
  static std::string getSurveyBaseUrl();
  static HTTPConnectorRequest QuestionnaireRequest();
  static HTTPConnectorRequest AnswersRequest(const std::string& answers);

 private:
  using Lock = std::unique_lock<std::mutex>;

  void sendQuestionnaireRequest();
  void postSurveyAnswers(const std::string& answers);
  static void onQuestionnaire(HTTPConnectorResponse result, HTTPHeaderMap* headers,
                              std::string* body, void* self);
  static void onAnswers(HTTPConnectorResponse result, HTTPHeaderMap* headers, std::string* body,
                        void* self);
  void onQuestionnaireResponse(HTTPConnectorResponse result, const std::string& body);
  void onAnswersResponse(HTTPConnectorResponse result, const std::string& body);
  void handleSurveyFailure(HTTPConnectorResponse code, const std::string& description);
  void setState(const Lock&, int state);
  std::string elapsed() const;

  mutable std::mutex mutex_;
  int64_t requestStartTime_ = 0;
  int surveyState_ = kIdle;
  std::string surveyAnswers_;
  HTTPConnector questionnaireConnector_;
  HTTPConnector answersConnector_;
};

}  // namespace services

#endif  // SERVICES_CONTENT_SURVEY_MANAGER_H_
