#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_USER_PROFILE_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_USER_PROFILE_H_

#include <string>

// What the installer core asks of the sign-in subsystem: the installer's user object over the
// sign-in wrapper and controller. Created by the application context's constructor, deleted as
// the last object of its teardown.
// Thread safety: any thread; implementations guard their own state.
class UserProfile {
 public:
  // Network states of getNetworkState.
  static constexpr int kNetworkUsable = 1;
  static constexpr int kProxyAuthenticationRequired = 2;
  static constexpr int kMachineOffline = 3;

  struct DeviceTokenResult {
    int status = 0;  // 0 or -1
    std::string error;
  };

  virtual ~UserProfile() = default;

  // Chooses the identity environment ("STG"/"STAGE", "TEST", else production) and starts the
  // sign-in library; once, after every configuration layer, never in the elevated child.
  virtual void initialize(const std::string& environment) = 0;
  // Waits up to 60 s for the sign-in library; a time-out counts as not ready.
  virtual bool isKORInitialized() = 0;
  // True when proxy credentials are stored; they are then copied into the context.
  virtual bool getProxyCredentials() = 0;
  // Hands the context's proxy user name, password and remember flag to the sign-in library.
  virtual void setProxyCredentials() = 0;
  // True when somebody is signed in; their profile is then fetched.
  virtual bool fetchUserProfile() = 0;
  // Hands the device token the sign-in view received to the sign-in library and fetches the
  // profile.
  virtual DeviceTokenResult storeDeviceTokenAndGetUserProfile() = 0;
  // With `refresh`, checks the package CDN's health first. 1 usable, 2 proxy authentication
  // required, 3 offline (other values come from the sign-in library).
  virtual int getNetworkState(bool refresh) = 0;
  virtual bool isType1Account() = 0;
  // A signed-in jump address to `targetUrl` in the web client named by `targetType`.
  virtual bool getJumpUrl(const std::string& targetUrl, const std::string& targetType,
                          const std::string& locale, std::string& jumpUrl) = 0;

  // The sign-in view's calls. Each may block its caller for up to 80 s, so the view makes them
  // off its main thread.
  // The address of the identity service's sign-in web flow; empty when none could be had.
  virtual std::string getLUMOUrl() = 0;
  // The web single-sign-on delegation addresses; both are absolute http or https addresses
  // when the result is true.
  virtual bool getWebSSOUrls(std::string& internalUrl, std::string& externalUrl) = 0;
  // Exchanges the code of a web single sign-on for a device token and keeps the token.
  virtual bool getDeviceTokenFromAuthCode(const std::string& code) = 0;
  // The device token the sign-in view received; storeDeviceTokenAndGetUserProfile hands it on.
  virtual void setDeviceToken(const std::string& token) = 0;

  // Fields of the fetched profile; empty until fetched or when unknown.
  virtual std::string email() const = 0;
  virtual std::string userId() const = 0;
  virtual std::string userGuid() const = 0;
  virtual std::string serviceLevel() const = 0;
  virtual std::string serviceCode() const = 0;
  virtual std::string countryCode() const = 0;
  // The user's organisation ids joined by ",".
  virtual std::string orgIds() const = 0;
  // The installer's identity-service client id.
  virtual std::string clientId() const = 0;
  // The signed-in user's access token, which the content clients send as a bearer token; never
  // to be logged.
  virtual std::string accessToken() const = 0;
};

// The browser settings of web single sign-on.
class WebSSOBrowser {
 public:
  virtual ~WebSSOBrowser() = default;
  // The configured browser ("browser" of the configuration), as written there.
  virtual std::string browser() const = 0;
  // False with `reason` "browser-not-supported" or "browser-not-installed".
  virtual bool isBrowserInstalled(std::string& reason) = 0;
  // Opens the absolute http or https `url` in the browser named `browser`, else in the default
  // browser. Blocks until the browser has been started. Always true.
  virtual bool openUrlInExternalBrowser(const std::string& browser, const std::string& url) = 0;
};

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_USER_PROFILE_H_
