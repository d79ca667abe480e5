/*
 * Runs the survey: requests the questionnaire, hands it to the page, keeps the data of the page's
 * latest render report and posts it when the survey ends. The state goes from kIdle through
 * kRequesting to kOnScreen or kFailed, and kDone closes it. Replies arrive through static
 * callbacks that get the manager back from the pointer given with the request. One mutex guards
 * the state, the answers and the start time; it is released before requests are sent and before
 * the page or the analytics are called. Request outcomes and recognised page reports become
 * analytics events.
 */
#include "services/content/survey_manager.h"

#include "foundation/text/json_members.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "services/analytics/wrapper_support.h"
#include "services/content/content_request.h"

namespace services {
namespace {

constexpr char kCategory[] = "SurveyManager";
constexpr char kSignals[] = "UserSignals";

void SendEvent(const std::string& subCategory, const std::string& type,
               const std::string& subType, const std::string& value,
               const AnalyticsParams& params) {
  Context().ingestWrapper().sendEvent("", subCategory, type, subType, value, params);
}

// The report's "data": a text as it stands; an object or array, which the page may send in place
// of its text, as compact JSON so that it is still posted.
std::string ReportData(const Json::Value& report) {
  const Json::Value* data = json_members::FindMember(report, "data");
  if (data != nullptr && (data->isObject() || data->isArray())) {
    return json_members::WriteCompactJson(*data);
  }
  return json_members::MemberText(report, "data");
}

}  // namespace

// A questionnaire still on its way is no longer needed and is cancelled, whereas answers being
// posted are allowed to finish. Both calls come before the members that the callbacks use are
// destroyed.
SurveyManager::~SurveyManager() {
  questionnaireConnector_.CancelAsync();
  answersConnector_.JoinAsync();
}

int SurveyManager::surveyState() const {
  const std::lock_guard lock(mutex_);
  return surveyState_;
}

// The lock parameter shows that the caller holds mutex_, so the state can be checked and changed
// in one step.
void SurveyManager::setState(const Lock&, int state) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Set Survey State %d : ",
                 state);
  surveyState_ = state;
}

// Locks mutex_ itself, so it must not be called with the lock held. Both requests store their
// start in the same member, so the time counts from the one sent last.
std::string SurveyManager::elapsed() const {
  const std::lock_guard lock(mutex_);
  return Decimal(NowMilliseconds() - requestStartTime_);
}

// Adds the slash, so the paths appended to it start without one.
std::string SurveyManager::getSurveyBaseUrl() {
  return Context().configXml.getHomeContentServiceUrl() + "/";
}

HTTPConnectorRequest SurveyManager::QuestionnaireRequest() {
  return HomeContentRequest("GET", getSurveyBaseUrl() +
                                       "ucs/v1/users/me/surfaces/ovdi/contents/questionnaire/context/" +
                                       EncodeUrlValue(Context().configXml.getSapCode()) + "?" +
                                       HomeContentQuery());
}

// The answers go out as the body unchanged; the product code is escaped because it forms a segment
// of the path.
HTTPConnectorRequest SurveyManager::AnswersRequest(const std::string& answers) {
  HTTPConnectorRequest request =
      HomeContentRequest("POST", getSurveyBaseUrl() + "int/v1/users/me/surfaces/ovdi/context/" +
                                     EncodeUrlValue(Context().configXml.getSapCode()) + "/answers");
  request.headers["Content-Type"] = "application/json";
  request.body = answers;
  return request;
}

void SurveyManager::startSurvey() {
  {
    const Lock lock(mutex_);
    // Checked and changed under one lock, so of two simultaneous calls only one sends the request.
    // Later calls do nothing unless the state has been put back to kIdle.
    if (surveyState_ != kIdle) return;
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Start Survey Workflow");
    setState(lock, kRequesting);
  }
  sendQuestionnaireRequest();
}

// True in every state but kOnScreen, so also before the survey has started and while the
// questionnaire is being requested.
bool SurveyManager::isSurveyComplete() { return surveyState() != kOnScreen; }

// Sets the state without checking the step. Setting kDone this way makes a later endSurvey()
// return without posting.
void SurveyManager::setSurveyState(int state) {
  const Lock lock(mutex_);
  setState(lock, state);
}

void SurveyManager::endSurvey() {
  std::string answers;
  {
    const Lock lock(mutex_);
    // Lets the answers be posted once: a second call finds kDone and leaves.
    if (surveyState_ == kDone) return;
    setState(lock, kDone);
    // Copied under the lock and posted after it, because postSurveyAnswers() takes the same mutex.
    answers = surveyAnswers_;
  }
  postSurveyAnswers(answers);
}

void SurveyManager::sendQuestionnaireRequest() {
  const HTTPConnectorRequest request = QuestionnaireRequest();
  ApplyProxyCredentials(questionnaireConnector_);
  {
    const Lock lock(mutex_);
    // Stored before the request is sent, since the completion may run and read it before the call
    // below has returned.
    requestStartTime_ = NowMilliseconds();
  }
  const HTTPConnectorResponse started = questionnaireConnector_.SendHTTPRequestAsync(
      request, this, &SurveyManager::onQuestionnaire);
  if (started == kHTTPConnectorSuccess) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "UIS get request Failed: %d",
                 started);
  // The empty description tells the handler that the request was not started, as opposed to a
  // reply that failed.
  handleSurveyFailure(started, "");
}

void SurveyManager::onQuestionnaire(HTTPConnectorResponse result, HTTPHeaderMap*,
                                    std::string* body, void* self) {
  static_cast<SurveyManager*>(self)->onQuestionnaireResponse(result, *body);
}

void SurveyManager::onQuestionnaireResponse(HTTPConnectorResponse result,
                                            const std::string& body) {
  // An empty body is a failure even when the result is success. It gets a fixed description, so
  // that it is reported as a failed response and not as a failed request.
  if (result != kHTTPConnectorSuccess || body.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "UIS get response Failed %d", result);
    handleSurveyFailure(result, body.empty() ? "UIS get response Empty" : body);
    return;
  }
  {
    const Lock lock(mutex_);
    // A survey that has ended stays ended: the questionnaire is no longer wanted.
    if (surveyState_ == kDone) return;
    setState(lock, kOnScreen);
  }
  if (IViewMediator* view = Context().viewMediator()) view->loadSurvey(PageMessage(body));
  SendEvent(kSignals, "api", "response", elapsed(), {});
}

// Gives the page something else to show and reports the failure. An in-app installer with an
// onboarding manager switches to the carousel; otherwise the page, if there is a view, gets the
// error form of the survey.
void SurveyManager::handleSurveyFailure(HTTPConnectorResponse code,
                                        const std::string& description) {
  {
    const Lock lock(mutex_);
    // A survey that has ended keeps kDone; otherwise endSurvey() could run a second time. The page
    // and the analytics are still told of the failure.
    if (surveyState_ != kDone) setState(lock, kFailed);
  }
  ApplicationContext& context = Context();
  OnboardingCarouselManager* onboarding = context.onboardingCarouselManager();
  if (context.configXml.isInAppInstaller() && onboarding != nullptr) {
    onboarding->showOnboarding();
  } else if (IViewMediator* view = context.viewMediator()) {
    view->loadSurvey(ErrorPageMessage());
  }
  AnalyticsParams params{{"errorCode", Decimal(code)}};
  if (description.empty()) {
    params["errorType"] = "Request failed";
  } else {
    params["errorType"] = "Response failed";
    params["errorDesription"] = description;
  }
  SendEvent(kSignals, "api", "response", elapsed(), params);
}

void SurveyManager::postSurveyAnswers(const std::string& answers) {
  // A survey that ends without answers sends no request and no event.
  if (answers.empty()) return;
  const HTTPConnectorRequest request = AnswersRequest(answers);
  ApplyProxyCredentials(answersConnector_);
  {
    const Lock lock(mutex_);
    requestStartTime_ = NowMilliseconds();
  }
  // The answers have their own connector, so posting them does not depend on the state of the
  // questionnaire request.
  const HTTPConnectorResponse started =
      answersConnector_.SendHTTPRequestAsync(request, this, &SurveyManager::onAnswers);
  if (started == kHTTPConnectorSuccess) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "UIS Post request Failed with error code %d", started);
  // The failure is reported and nothing more: the state stays as it is and the post is not
  // repeated.
  SendEvent(kSignals, "api", "response", elapsed(),
            {{"errorCode", Decimal(started)}, {"errorType", "Request failed"}});
}

void SurveyManager::onAnswers(HTTPConnectorResponse result, HTTPHeaderMap*, std::string* body,
                              void* self) {
  static_cast<SurveyManager*>(self)->onAnswersResponse(result, *body);
}

// Unlike the questionnaire, a successful post may have an empty body. Neither outcome changes the
// state or reaches the page.
void SurveyManager::onAnswersResponse(HTTPConnectorResponse result, const std::string& body) {
  if (result == kHTTPConnectorSuccess) {
    SendEvent(kSignals, "api", "response", elapsed(), {});
    return;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "UIS Post response Failed with error code %d", result);
  SendEvent(kSignals, "api", "response", elapsed(),
            {{"errorCode", Decimal(result)},
             {"errorType", "Response failed"},
             {"errorDesription", body}});
}

void SurveyManager::handleSurveyRendered(const std::string& data) {
  Json::Value report;
  if (!json_members::ParseJson(data, report)) return;
  const std::string type = json_members::MemberText(report, "type");
  const std::string intentCategory = json_members::MemberText(report, "intentCategory");
  const std::string answers = ReportData(report);
  {
    const Lock lock(mutex_);
    // Replaces the stored answers with those of this report before its type is looked at, so the
    // last report counts. A report without usable data can thus leave them empty.
    surveyAnswers_ = answers;
  }
  if (type == "question") {
    SendEvent(intentCategory, "render", "preferences", "", {});
  } else if (type == "summary") {
    SendEvent("UserSignals:Summary", "render", "component", answers, {});
    // Called without the lock, which endSurvey() takes itself. It works on its own copy of the
    // answers, so they can be cleared afterwards.
    endSurvey();
    const Lock lock(mutex_);
    surveyAnswers_.clear();
  }
}

// Turns the page's clicks into events and leaves the state and the stored answers alone. The types
// are compared exactly, so "skipped" in small letters would be ignored, as is a text that is not
// JSON.
void SurveyManager::handleSurveyAction(const std::string& data) {
  Json::Value report;
  if (!json_members::ParseJson(data, report)) return;
  const std::string type = json_members::MemberText(report, "type");
  const std::string intentCategory = json_members::MemberText(report, "intentCategory");
  const std::string value = ReportData(report);
  if (type == "Skipped") {
    SendEvent(intentCategory, "click", "skip", "", {});
  } else if (type == "Answered") {
    SendEvent(intentCategory, "click", "continue", value, {});
  } else if (type == "back") {
    SendEvent(intentCategory, "click", "back", "", {});
  } else if (type == "something-else") {
    SendEvent(intentCategory, "click", "something-else", value, {});
  }
}

}  // namespace services
