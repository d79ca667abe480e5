/*
 * Keeps the descriptors and events of the event-tracking service and posts each event as XML. A
 * descriptor handle stands for a source text, and a record's batch key names the descriptor to
 * look up when it is sent. Sending stamps the event, wraps it in a list, posts it and compares the
 * GUID in the reply with its own, trying a second time if they differ. The descriptor map has its
 * own lock, since callers add to it while the sender reads it.
 */
#include "services/analytics/ets_manager.h"

#include <chrono>

#include "foundation/logging/logger.h"
#include "foundation/xml/xml_parser.h"
#include "services/analytics/analytics_text.h"
#include "services/analytics/manager_instance.h"
#include "services/analytics/workflow_id_files.h"

namespace AnalyticsFramework {
namespace {

constexpr char kCategory[] = "ETSManager";
constexpr char kDevelopmentBaseUrl[] = "https://ets-dev.zelvo.invalid";
constexpr char kQABaseUrl[] = "https://ets-qa.zelvo.invalid";
constexpr char kStageBaseUrl[] = "https://ets-stage.zelvo.invalid";
constexpr char kProductionBaseUrl[] = "https://ets.zelvo.invalid";
constexpr char kPath[] = "/hsmessaging/rest";
constexpr char kAcknowledgedGuid[] = "/EventList/EventAck/@eventGuid";
constexpr std::chrono::seconds kResendPause{1};

ManagerInstance<ETSManager>& Instance() {
  // A function static is created on first use, and its initialization is thread-safe.
  static ManagerInstance<ETSManager> instance;
  return instance;
}

// The GUID the service's reply acknowledges; empty for a reply that is not XML.
std::string AcknowledgedGuid(const std::string& reply) {
  XMLParser document;
  std::string guid;
  // A reply without the attribute matches no event GUID either, so it counts as not acknowledged.
  if (document.initWithXMLString(reply)) document.stringValueForXQuery(kAcknowledgedGuid, guid);
  return guid;
}

}  // namespace

// Some environments share a host and differ only in the query: 2 and 3 both use the QA host, but 3
// adds env=qa2. Zero and unknown numbers fall through to production.
ETSAddress ETSAddressForEnvironment(unsigned environment) {
  const std::string path = kPath;
  switch (environment) {
    case 1: return {kDevelopmentBaseUrl, path};
    case 2: return {kQABaseUrl, path};
    case 3: return {kQABaseUrl, path + "?env=qa2"};
    case 4:
    case 6: return {kStageBaseUrl, path};
    case 5: return {kStageBaseUrl, path + "?env=PR-Prod"};
    default: return {kProductionBaseUrl, path};
  }
}

std::shared_ptr<ETSManager> ETSManager::getInstance() { return Instance().get(); }

void ETSManager::destroyInstance() { Instance().destroy(); }

ETSManager::ETSManager() : AnalyticsManager(false) {}

// The sender calls sendEvents, so it stops while this object is still whole.
ETSManager::~ETSManager() { terminate(); }

int ETSManager::initialize(tarvo::Logger* logger, unsigned environment, const char* proxyUserName,
                           const char* proxyPassword) {
  setLogger(logger);
  const ETSAddress address = ETSAddressForEnvironment(environment);
  setAddress(address.baseUrl, address.path);
  setProxyCredentials(proxyUserName, proxyPassword);
  // The sender starts last, so that it finds logger, address and credentials already set.
  startProcessor();
  return kAnalyticsSuccess;
}

int ETSManager::setHost(const std::string& baseUrl) {
  setBaseUrl(baseUrl);
  return kAnalyticsSuccess;
}

int ETSManager::createClientAppDescriptor(std::string& handle, const std::string& clientAppName,
                                          const std::string& clientAppVersion,
                                          const std::string& etsPrefix) {
  std::string guid;
  if (!createLowerCaseGUID(guid)) return kAnalyticsPropertyFailure;
  {
    std::lock_guard lock(descriptorsMutex_);
    // The source text joins prefix, name and version with dots: "p", "app" and "1.2" give
    // "p.app.1.2". Each call makes a new handle, even for the same three texts.
    descriptors_.emplace(guid, etsPrefix + "." + clientAppName + "." + clientAppVersion);
  }
  handle = guid;
  return kAnalyticsSuccess;
}

int ETSManager::createEvent(std::string& handle, ETSEventFields fields) {
  std::string guid;
  if (!createLowerCaseGUID(guid)) return kAnalyticsPropertyFailure;
  // The manager owns the event from here on, and the caller holds only its GUID as the handle.
  insertEvent(std::make_unique<ETSEvent>(guid, std::move(fields)));
  handle = guid;
  return kAnalyticsSuccess;
}

bool ETSManager::findEventSource(const std::string& descriptor, std::string& source) {
  std::lock_guard lock(descriptorsMutex_);
  const auto found = descriptors_.find(descriptor);
  if (found == descriptors_.end()) return false;
  // The text is copied out under the lock, so the caller can use it after the lock is gone.
  source = found->second;
  return true;
}

bool ETSManager::buildRequestBody(const ETSEvent& event, std::string& body) const {
  std::string eventText;
  XMLParser eventDocument;
  XMLParser list;
  XMLNodeRef eventRoot = nullptr;
  XMLNodeRef listRoot = nullptr;
  // The event is parsed again from its own text so that its root can be added to the list's
  // document. The chain stops at the first step that fails.
  return event.toXML(eventText) && eventDocument.initWithXMLString(eventText) &&
         eventDocument.getRootNode(eventRoot) && list.initWithXMLString("<eventList/>") &&
         list.getRootNode(listRoot) && list.addChildToNode(eventRoot, listRoot) &&
         list.getXMLString(body);
}

// Sends the first record only, which suffices because the processor passes records one by one
// outside batch mode.
int ETSManager::sendEvents(const std::vector<AnalyticsData*>& batch) {
  if (batch.empty() || batch.front() == nullptr || !batch.front()->event) {
    return kAnalyticsInvalidArgument;
  }
  const AnalyticsData& record = *batch.front();
  std::string source;
  if (!findEventSource(record.batchKey, source)) return kAnalyticsNoSuchDescriptor;

  // The cast relies on createEvent, which inserts nothing but ETSEvent objects.
  auto& event = static_cast<ETSEvent&>(*record.event);
  // The clock is read once, so eventDts, event.dts_end and the TimeStamp property agree. They tell
  // when the event was sent, not when it was created.
  const std::string time = getISO8601TimeStamp(clock().now());
  event.setEventTime(time);
  event.setEventSource(source);
  event.addProperty("TimeStamp", time);
  // A workflow ID set by the caller wins; otherwise the stored one is added, if there is one.
  if (!event.hasProperty("wurWorkflowID")) {
    const std::string workflowId = getAnalyticsWorkflowID(0);
    if (!workflowId.empty()) event.addProperty("wurWorkflowID", workflowId);
  }
  tarvo::Logger* const log = logger();
  std::string body;
  // The body is built once before the loop, so a resend carries the same GUID and time as the
  // first post.
  if (!buildRequestBody(event, body)) {
    tarvo::LogTo(log, tarvo::kLogLevelError, kCategory, "Error contructing raw xml to post to ets");
    return kAnalyticsXMLFailure;
  }
  const HTTPHeaderMap headers = {{"Content-Type", "text/xml"}};

  // At most two posts are made. A failed exchange returns its code at once, without a second try
  // here; only a successful exchange whose reply lacks the right GUID leads to a resend.
  for (int attempt = 1;; ++attempt) {
    std::string reply;
    const int result = sendHTTPRequest(reply, body, {}, headers);
    if (result != kAnalyticsSuccess) return result;
    if (AcknowledgedGuid(reply) == event.guid()) {
      tarvo::LogTo(log, tarvo::kLogLevelDebug, kCategory,
                   "ETS: Events sent successfully. Response Guid Matched");
      return kAnalyticsSuccess;
    }
    // After a second reply without the GUID the event is given up, yet the result is success
    // because both exchanges went through. A caller can't take success as proof of an
    // acknowledgement.
    if (attempt == 2) {
      tarvo::LogTo(log, tarvo::kLogLevelInfo, kCategory,
                   "ETS: Retrial also failed; Ignoring this event...");
      return kAnalyticsSuccess;
    }
    tarvo::LogTo(log, tarvo::kLogLevelInfo, kCategory,
                 "ETS: Events sent successfully but response didn't come; trying once again...");
    // The pause holds up the calling thread. For queued events that is the sender, so later
    // records wait too.
    clock().sleepFor(kResendPause);
  }
}

}  // namespace AnalyticsFramework
