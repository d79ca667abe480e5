/*
 * Answers the gateway's questions and carries out its orders on the process's single
 * ApplicationContext. Start-up values and proxy credentials are collected from the context on one
 * side, travel as packets, and are spread over the context and the analytics wrappers on the
 * other. Page messages go to the view mediator and state blocks to the workflow. The host caches
 * nothing from the context, so what the gateway reads is current at the time of the call.
 */
#include "installer/ipc/message_gateway_context_host.h"

#include "installer/app/application_context.h"
#include "installer/ipc/gateway_elevation.h"
#include "installer/ipc/helper_tool_communicator.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/workflow_manager.h"
#include "platform/elevation/elevation_invoker.h"

namespace {

using analytics_events::kElevationSSOPII;

}  // namespace

// Looked up again on each call and never stored. The constructor must not use it, because the host
// can be made while the context is still being built.
ApplicationContext& ContextGatewayHost::context() {
  return *ApplicationContext::getInstance();
}

bool ContextGatewayHost::isAdmin() const { return context().isAdmin; }

bool ContextGatewayHost::isChildProcess() const { return context().isChildProcess; }

bool ContextGatewayHost::isMQTMode() const { return context().isMQTMode; }

bool ContextGatewayHost::isShuttingDown() const { return context().isShuttingDown; }

std::optional<GatewayInvoker> ContextGatewayHost::elevationInvoker() const {
  const std::optional<platform::ElevationInvoker> invoker = platform::GetElevationInvoker();
  // For a child, an empty result makes InitMessageGateway return false before a worker starts, so
  // the peer gets no refusal packet.
  if (!invoker) return std::nullopt;
  return GatewayInvoker{invoker->pid, invoker->uid};
}

// The event-tracking call comes before the Ingest call in each case, and the context test compares
// the two in that order.
void ContextGatewayHost::reportEvent(GatewayEvent event) {
  ETSWrapper& ets = context().etsWrapper();
  IngestWrapper& ingest = context().ingestWrapper();
  // Serves the four prompt events, which differ only in their texts. The two failures are written
  // out because they go through sendErrorEvent with other arguments.
  const auto both = [&](const char* name, const char* type, const char* subType,
                        const char* value) {
    ets.sendServiceEvent(name);
    ingest.sendEvent(name, kElevationSSOPII, type, subType, value, {});
  };
  // There is no default branch, so a new GatewayEvent value needs its own case here or it sends
  // nothing.
  switch (event) {
    case GatewayEvent::kNotAdminChild:
      ets.sendServiceEvent(analytics_events::kInitFailure);
      ingest.sendErrorEvent(analytics_events::kInitFailure, kElevationSSOPII, "binary", 1, "dorn",
                            "not-admin-and-child", 0, {});
      break;
    case GatewayEvent::kSecurityPrompt:
      both(analytics_events::kSecurityPrompt, "check", "elevated-security", "required");
      break;
    case GatewayEvent::kSecurityPromptRefused:
      both(analytics_events::kSecurityPromptNo, "input", "credentials", "no");
      break;
    case GatewayEvent::kSecurityPromptAccepted:
      both(analytics_events::kSecurityPromptYes, "input", "credentials", "yes");
      break;
    // Shares its event name with kNotAdminChild; the category and the text "listen-ipc-failed"
    // tell the two apart.
    case GatewayEvent::kWorkerFailed:
      ets.sendServiceEvent(analytics_events::kInitFailure);
      ingest.sendErrorEvent(analytics_events::kInitFailure, analytics_events::kBootStrap, "binary",
                            1, "dorn", "listen-ipc-failed", 0, {});
      break;
    case GatewayEvent::kSecurityPromptSkipped:
      both(analytics_events::kSecurityPromptSkipped, "check", "elevated-security", "skipped");
      break;
  }
}

bool ContextGatewayHost::elevateAndLaunchProcess(const std::string& bridgeName) {
  // A given relaunch takes over completely, and its result decides whether the gateway counts the
  // prompt as accepted or refused.
  if (relaunch_) return relaunch_(bridgeName);
  GatewayElevation elevation(HelperToolCommunicator::sharedInstance());
  return elevation.elevateAndLaunchProcess(
      GatewayElevation::relaunchRequestFor(context(), bridgeName));
}

bool ContextGatewayHost::blessHelperTool() {
  return GatewayElevation(HelperToolCommunicator::sharedInstance()).blessHelperTool();
}

GatewayInitData ContextGatewayHost::collectInitData() {
  ApplicationContext& ctx = context();
  GatewayInitData data;
  data.tempLocation = ctx.getTempLocation();
  data.installHelperPipeName = ctx.getInstallHelperPipeName();
  data.sessionId = ctx.getSessionId();
  data.isEDTWorkflow = ctx.getIsEDTWorkflow();
  const UserProfile& user = ctx.userProfile();
  data.userGuid = user.userGuid();
  data.userServiceLevel = user.serviceLevel();
  data.userServiceCode = user.serviceCode();
  data.countryCode = user.countryCode();
  // The GUID is created here if the context has none yet, and contextInit goes through the same
  // call. applyInitData hands the pair to setContextGuid, so both processes work under one context
  // GUID.
  data.contextGUID = ctx.configXml.getOrCreateContextGuid(data.contextInit);
  return data;
}

// The user's values go to the analytics wrappers, not into the child's user profile. The GUID and
// the country code go to both wrappers, the service level and code to Ingest alone.
void ContextGatewayHost::applyInitData(const GatewayInitData& data) {
  ApplicationContext& ctx = context();
  ctx.setInstallHelperPipeName(data.installHelperPipeName);
  ctx.setSessionId(data.sessionId);
  ctx.setIsEDTWorkflow(data.isEDTWorkflow);
  ctx.etsWrapper().setUserGuid(data.userGuid);
  ctx.ingestWrapper().setUserGuid(data.userGuid);
  ctx.ingestWrapper().setUserServiceLevel(data.userServiceLevel);
  ctx.ingestWrapper().setUserServiceCode(data.userServiceCode);
  ctx.etsWrapper().setCountryCode(data.countryCode);
  ctx.ingestWrapper().setCountryCode(data.countryCode);
  ctx.configXml.setContextGuid(data.contextGUID, data.contextInit);
}

GatewayProxyData ContextGatewayHost::proxyData() const {
  const ApplicationContext& ctx = context();
  // Filled by position, so the order must follow the fields of GatewayProxyData: user name,
  // password, remember flag.
  return {ctx.getProxyUsername(), ctx.getProxyPassword(), ctx.rememberProxyCredentials};
}

// The credentials are held in up to four places: the context, the view if there is one, and both
// analytics wrappers. They are updated together so that none goes on with old values.
void ContextGatewayHost::applyProxyData(const GatewayProxyData& data) {
  ApplicationContext& ctx = context();
  ctx.setProxyCredentials(data.username, data.password);
  ctx.rememberProxyCredentials = data.remember;
  if (IViewMediator* view = ctx.viewMediator()) {
    view->setProxyCredentials(data.username, data.password);
  }
  ctx.ingestWrapper().setProxyCredentials(data.username, data.password);
  ctx.etsWrapper().setProxyCredentials(data.username, data.password);
}

void ContextGatewayHost::setSelfUpdateVersion(const std::string& version) {
  context().setSelfUpdateVersion(version);
}

void ContextGatewayHost::processMessageFromView(const std::string& name, const std::string& data) {
  // Without a view mediator the message is dropped silently, and the gateway still treats the
  // packet as handled.
  if (IViewMediator* view = context().viewMediator()) view->processMessageFromView(name, data);
}

// The opposite direction to processMessageFromView: the peer's message is meant for this process's
// page, not for its message handling.
void ContextGatewayHost::sendMessageToView(const std::string& name, const std::string& data) {
  if (IViewMediator* view = context().viewMediator()) view->sendMessageToView(name, data);
}

// The text is passed on undecoded. The gateway calls this from its worker, so the workflow is
// entered from that thread and not from the one that started the gateway.
void ContextGatewayHost::syncStateFromPeer(const std::string& text) {
  context().workflowManager().syncStateFromPeer(text);
}

void ContextGatewayHost::syncProgressFromPeer(const std::string& text) {
  context().workflowManager().syncProgressFromPeer(text);
}
