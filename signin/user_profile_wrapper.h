#ifndef SIGNIN_USER_PROFILE_WRAPPER_H_
#define SIGNIN_USER_PROFILE_WRAPPER_H_

#include <cstdint>
#include <string>

namespace signin {

// The calls the user profile makes on the installer's blocking sign-in wrapper over the
// sign-in controller; the wrapper implements them. Each blocks its caller for at most the
// wrapper's own time limit (up to 60 s).
class KORWrapperInterface {
 public:
  virtual ~KORWrapperInterface() = default;

  // Builds the library configuration and starts the controller; once.
  virtual bool initializeKorWrapper(const std::string& clientId, const std::string& clientSecret,
                                    const std::string& scope) = 0;
  // Waits for the library's first answer; false only after a time-out.
  virtual bool waitForKORReadyCB() = 0;
  // The sign-in web flow's entry address.
  virtual bool getLUMOURL(std::string& url) = 0;
  // Hands the device token of a sign-in to the library and waits for the profile answer.
  virtual bool storeDeviceToken(const std::string& deviceToken) = 0;
  // The access-token answer (JSON) with the user's profile; `result` is left as it was when
  // no answer came.
  virtual bool getTESKProfile(std::string& result) = 0;
  virtual bool getTESKDeviceID(std::string& deviceId) = 0;
  virtual bool getUserGuid(std::string& guid) = 0;
  virtual bool getProxyCredentials(std::string& userName, std::string& password) = 0;
  virtual bool setProxyCredentials(const std::string& userName, const std::string& password,
                                   bool saveOnDisk) = 0;
  // 1 usable, 2 proxy authentication required, 3 offline.
  virtual int32_t getNetorkCheckState() = 0;
};

}  // namespace signin

#endif  // SIGNIN_USER_PROFILE_WRAPPER_H_
