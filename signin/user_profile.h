#ifndef SIGNIN_USER_PROFILE_H_
#define SIGNIN_USER_PROFILE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "installer/workflow/neighbours/user_profile.h"
#include "signin/user_profile_settings.h"
#include "signin/user_profile_wrapper.h"

namespace signin {

// The installer's object for the signed-in user: it chooses the identity-service settings of
// the configured environment, passes the sign-in calls to the sign-in wrapper, keeps the
// profile values the rest of the installer reads, and makes the installer's own calls to the
// identity service, the delegation service and the package server's health check.
//
// Thread safety: any thread. Every operation runs on its caller's thread and may block it for
// its HTTP time-out (up to 80 s) or the wrapper's time limit; the sign-in view makes its calls
// off the main thread. The values sit behind one lock and are handed out as copies, since the
// workflow and main threads write them while analytics senders, service clients and the pipe
// gateway read them; no lock is held during a request or a wrapper call.
class UserProfile : public ::UserProfile {
 public:
  // The result of storeDeviceTokenAndGetUserProfile: 0 with an empty message, or -1.
  using UserProfileResult = DeviceTokenResult;

  explicit UserProfile(std::unique_ptr<KORWrapperInterface> wrapper);
  ~UserProfile() override;
  UserProfile(const UserProfile&) = delete;
  UserProfile& operator=(const UserProfile&) = delete;

  void initialize(const std::string& environment) override;
  bool isKORInitialized() override;
  bool getProxyCredentials() override;
  void setProxyCredentials() override;
  bool fetchUserProfile() override;
  UserProfileResult storeDeviceTokenAndGetUserProfile() override;
  int getNetworkState(bool checkServer) override;
  bool isType1Account() override;
  bool getJumpUrl(const std::string& baseUrl, const std::string& targetName,
                  const std::string& locale, std::string& jumpUrl) override;
  std::string getLUMOUrl() override;
  bool getWebSSOUrls(std::string& internalUrl, std::string& externalUrl) override;
  bool getDeviceTokenFromAuthCode(const std::string& code) override;
  void setDeviceToken(const std::string& token) override;

  std::string email() const override;
  std::string userId() const override;
  std::string userGuid() const override;
  std::string serviceLevel() const override;
  std::string serviceCode() const override;
  std::string countryCode() const override;
  std::string orgIds() const override;
  std::string clientId() const override;
  std::string accessToken() const override;
  std::string deviceToken() const;
  std::string accountType() const;
  // The profile JSON as last read: with "nevAppendedOrgIds" once the organisations are known.
  std::string profileJson() const;

  // Reads a profile reply (the wrapper's access-token answer) into the profile values, fetching
  // the user's organisations once. An empty text changes nothing; a text that is not a JSON
  // object changes only the kept profile text.
  void parseUserProfile(const std::string& profile);
  // The identity library's device id, asked of the wrapper until it is known.
  std::string getDeviceId();

  KORWrapperInterface& wrapper() const { return *wrapper_; }

 private:
  // The values read from profile replies and the services, guarded by mutex_.
  struct Values {
    UserProfileSettings settings;
    std::string lumoUrl;
    std::string deviceId;
    std::string deviceToken;
    std::string profileJson;
    std::string userId;
    std::string userGuid;
    std::string email;
    std::string countryCode;
    std::string accountType;
    std::string accessToken;
    std::string serviceLevel;
    std::string serviceCode;
    std::string orgIds;
    bool organizationsFetched = false;
    std::vector<std::string> organizationIds;
    int networkState = 0;
  };

  // What `read` takes from the values, copied under the lock.
  template <typename Read>
  auto read(Read take) const {
    std::lock_guard lock(mutex_);
    return take(values_);
  }
  template <typename Change>
  void update(Change change) {
    std::lock_guard lock(mutex_);
    change(values_);
  }

  void fetchOrganizations();
  void appendAdditionalLUMOURLParams(std::string& url) const;
  int serverCallForNetworkCheck(const std::string& url, const std::string& method,
                                std::string& errorCode, std::string& errorDescription) const;
  void sendNetworkCheckEvent(int state, const std::string& errorCode,
                             const std::string& errorDescription) const;

  const std::unique_ptr<KORWrapperInterface> wrapper_;
  mutable std::mutex mutex_;
  Values values_;
};

}  // namespace signin

#endif  // SIGNIN_USER_PROFILE_H_
