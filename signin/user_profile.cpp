/*
 * Passes the installer's sign-in calls to the wrapper and keeps what comes back in one locked set
 * of values. The methods share a pattern: copy the kept value out with read, hand it to the
 * wrapper as the starting value, then write the result back with update. A new sign-in goes from
 * initialize through isKORInitialized, getLUMOUrl and setDeviceToken to
 * storeDeviceTokenAndGetUserProfile, while fetchUserProfile serves a user the wrapper already
 * knows. Reading and writing back are separate steps, so of two overlapping calls the last write
 * stays.
 */
#include "signin/user_profile.h"

#include "foundation/text/string_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"

namespace signin {
namespace {

constexpr char kCategory[] = "UserProfile";
constexpr char kHealthCheckPath[] = "/ZelvoESD/OVD/healthcheck";
// Adjacent literals join into one comma-separated list, so the comma that ends the first piece is
// needed.
constexpr char kScope[] =
    "openid,ZelvoID,orvane,orvane_sdk,read_organizations,sao.ove_private,"
    "additional_info.account_type";

}  // namespace

UserProfile::UserProfile(std::unique_ptr<KORWrapperInterface> wrapper)
    : wrapper_(std::move(wrapper)) {}

UserProfile::~UserProfile() = default;

void UserProfile::initialize(const std::string& environment) {
  UserProfileSettings settings = UserProfileSettingsFor(environment);
  // Both are copied before the settings are moved into the values, as `settings` must not be read
  // after the move. The settings are stored before the wrapper starts, so clientId() already
  // answers while the sign-in is under way.
  const std::string clientId = settings.clientId;
  const std::string clientSecret = settings.clientSecret;
  update([&settings](Values& v) { v.settings = std::move(settings); });
  wrapper_->initializeKorWrapper(clientId, clientSecret, kScope);
}

// May block until the first sign-in answer arrives or the wrapper's ready limit runs out.
bool UserProfile::isKORInitialized() {
  const bool ready = wrapper_->waitForKORReadyCB();
  if (ready) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "KOR Initialized");
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "KOR is not Initialized");
  }
  return ready;
}

void UserProfile::setProxyCredentials() {
  const ApplicationContext& context = *ApplicationContext::getInstance();
  if (!wrapper_->setProxyCredentials(context.getProxyUsername(), context.getProxyPassword(),
                                     context.rememberProxyCredentials)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to set ProxyCredentials");
  }
}

// The application context is changed only when the wrapper has credentials; otherwise whatever it
// held stays.
bool UserProfile::getProxyCredentials() {
  std::string userName;
  std::string password;
  if (!wrapper_->getProxyCredentials(userName, password)) return false;
  ApplicationContext::getInstance()->setProxyCredentials(userName, password);
  return true;
}

std::string UserProfile::getDeviceId() {
  std::string deviceId = read([](const Values& v) { return v.deviceId; });
  // An empty id means not known yet, so while the kept id is empty each call asks the wrapper
  // again.
  if (!deviceId.empty()) return deviceId;
  if (!wrapper_->getTESKDeviceID(deviceId)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Failed to get deviceID");
  }
  update([&deviceId](Values& v) { v.deviceId = deviceId; });
  return deviceId;
}

std::string UserProfile::getLUMOUrl() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Inside getLUMOUrl");
  // The call starts from the last address. If the wrapper times out and leaves its argument alone,
  // that earlier address, with its parameters already added, is what the caller gets; if the
  // wrapper clears it, the caller gets an empty text.
  std::string url = read([](const Values& v) { return v.lumoUrl; });
  if (wrapper_->getLUMOURL(url)) {
    // Done only for a fresh address, so a kept one does not get its parameters twice.
    appendAdditionalLUMOURLParams(url);
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "Failed to getLUMOUrl");
  }
  update([&url](Values& v) { v.lumoUrl = url; });
  return url;
}

void UserProfile::setDeviceToken(const std::string& token) {
  update([&token](Values& v) { v.deviceToken = token; });
}

// The token has to be stored before the profile is asked for, since storing it is what signs the
// user in. Each step that fails ends the method with -1 and its own message: with no token set the
// result is {-1, "DeviceToken Empty"} and the wrapper is not called at all.
UserProfile::UserProfileResult UserProfile::storeDeviceTokenAndGetUserProfile() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside storeDeviceTokenAndGetUserProfile");
  const std::string token = deviceToken();
  if (token.empty()) return {-1, "DeviceToken Empty"};
  if (!wrapper_->storeDeviceToken(token)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to StoreDevice Token");
    return {-1, "StoreDeviceToken Failed"};
  }
  std::string profile = profileJson();
  if (!wrapper_->getTESKProfile(profile)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to getTESKUserProfile");
    return {-1, "getTESKUserProfile Failed"};
  }
  parseUserProfile(profile);
  return {0, ""};
}

// The result tells whether the user is known, not whether the profile was read: with a guid but a
// failed getTESKProfile it still returns true, and the profile values stay as they were.
bool UserProfile::fetchUserProfile() {
  std::string guid = userGuid();
  const bool known = wrapper_->getUserGuid(guid);
  update([&guid](Values& v) { v.userGuid = guid; });
  if (!known) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "Failed to get UserGuid");
    return false;
  }
  std::string profile = profileJson();
  if (wrapper_->getTESKProfile(profile)) {
    parseUserProfile(profile);
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to getTESKUserProfile");
  }
  return true;
}

// A kept state of 0 means that none has been given yet. With 2 kept, a call without checkServer
// returns 2 without asking the wrapper; with checkServer the HEAD request runs and its result
// replaces the 2 for later calls as well.
int UserProfile::getNetworkState(bool checkServer) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Inside getNetworkState");
  int state = read([](const Values& v) { return v.networkState; });
  // The wrapper is asked until it has given a state; a health check still replaces it.
  if (state == 0) {
    state = wrapper_->getNetorkCheckState();
    update([state](Values& v) { v.networkState = state; });
  }
  if (checkServer) {
    std::string errorCode;
    std::string errorDescription;
    const std::string server = read([](const Values& v) { return v.settings.healthCheckServer; });
    state =
        serverCallForNetworkCheck(server + kHealthCheckPath, "HEAD", errorCode, errorDescription);
    update([state](Values& v) { v.networkState = state; });
    // Sent after each health check, whether it succeeded or not.
    sendNetworkCheckEvent(state, errorCode, errorDescription);
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "NetworkState %d ", state);
  return state;
}

// Success and failure go out under the same event names and level; ovi.event_type is what tells
// them apart.
void UserProfile::sendNetworkCheckEvent(int state, const std::string& errorCode,
                                        const std::string& errorDescription) const {
  AnalyticsParams params = {
      {"event.workflow", "Debug"},
      {"ovi.event_code", "OVI_NETWORK_CHECK"},
      {"ovi.event_type", state == kNetworkUsable ? "CDN_SERVER_SUCCESS" : "CDN_SERVER_ERROR"}};
  // The error parameters are added only when they have a text, so their presence in an event means
  // that there was something to report.
  if (!errorCode.empty()) params["event.error_code"] = errorCode;
  if (!errorDescription.empty()) params["event.error_desc"] = errorDescription;
  ApplicationContext::getInstance()->ingestWrapper().sendEvent("", "Network Error", "debug", "log",
                                                               "error", params);
}

// The case of the account type does not matter: "Type1" and "TYPE1" both match. Before a profile
// has supplied a type the answer is false.
bool UserProfile::isType1Account() { return ToLowerCase(accountType()) == "type1"; }

// This getter and those below each take the lock for themselves, so two calls in a row may fall on
// either side of an update and return values from different profile replies.
std::string UserProfile::email() const {
  return read([](const Values& v) { return v.email; });
}
std::string UserProfile::userId() const {
  return read([](const Values& v) { return v.userId; });
}
std::string UserProfile::userGuid() const {
  return read([](const Values& v) { return v.userGuid; });
}
std::string UserProfile::serviceLevel() const {
  return read([](const Values& v) { return v.serviceLevel; });
}
std::string UserProfile::serviceCode() const {
  return read([](const Values& v) { return v.serviceCode; });
}
std::string UserProfile::countryCode() const {
  return read([](const Values& v) { return v.countryCode; });
}
std::string UserProfile::orgIds() const {
  return read([](const Values& v) { return v.orgIds; });
}
// Comes from the settings that initialize stored, not from a profile reply.
std::string UserProfile::clientId() const {
  return read([](const Values& v) { return v.settings.clientId; });
}
std::string UserProfile::accessToken() const {
  return read([](const Values& v) { return v.accessToken; });
}
std::string UserProfile::deviceToken() const {
  return read([](const Values& v) { return v.deviceToken; });
}
std::string UserProfile::accountType() const {
  return read([](const Values& v) { return v.accountType; });
}
std::string UserProfile::profileJson() const {
  return read([](const Values& v) { return v.profileJson; });
}

}  // namespace signin
