#ifndef IDENTITY_CORE_KOR_RECORDS_H_
#define IDENTITY_CORE_KOR_RECORDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

// The plain records that cross the identity library's public boundary.
namespace zelvo::kor {

// The signed-in user: the JSON object text with "email", "firstName", "lastName",
// "displayName", "userId", "countryCode" and "accountType".
class KorProfile {
 public:
  const std::string& GetUserInfo() const { return userInfo_; }
  void SetUserInfo(const std::string& userInfo) { userInfo_ = userInfo; }

 private:
  std::string userInfo_;
};

// What a profile request yields: a workflow description to show instead of a profile (the
// sign-in or jump workflow, JSON text), or a profile, and the status.
class GetKorProfileResult {
 public:
  GetKorProfileResult(std::string text, KorProfile profile, std::error_code status)
      : text_(std::move(text)), profile_(std::move(profile)), status_(status) {}
  explicit GetKorProfileResult(std::error_code status) : status_(status) {}

  const std::string& GetText() const { return text_; }
  const KorProfile& GetProfile() const { return profile_; }
  std::error_code GetStatus() const { return status_; }

 private:
  std::string text_;
  KorProfile profile_;
  std::error_code status_;
};

// The outcome of a web workflow that the application hands back: `response` is the address the
// workflow ended on, with its query.
class WorkflowResult {
 public:
  WorkflowResult(std::string id, std::string instanceId, std::string version, std::string type,
                 std::string response)
      : id_(std::move(id)),
        instanceId_(std::move(instanceId)),
        version_(std::move(version)),
        type_(std::move(type)),
        response_(std::move(response)) {}

  const std::string& GetId() const { return id_; }
  const std::string& GetInstanceId() const { return instanceId_; }
  const std::string& GetVersion() const { return version_; }
  const std::string& GetType() const { return type_; }
  const std::string& GetResponse() const { return response_; }
  void SetResponse(const std::string& response) { response_ = response; }

 private:
  std::string id_;
  std::string instanceId_;
  std::string version_;
  std::string type_;
  std::string response_;
};

// The application's configuration of the library. With any of the three client texts empty the
// library uses its defaults for all three. Environment: 1 development, 2 stage, 5 production;
// 3 and 4 count as 1 and 2; 6 reads KOR_ENVIRONMENT.
struct KorAppLibConfig {
  std::string AppID;
  std::string AppVersion;
  std::string ClientID;
  std::string ClientSecret;
  std::string Scope;
  int32_t Environment = 5;
  int32_t AppMode = 0;
};

// The application's display language and its name and version as shown in it.
class AppRuntimeConfig {
 public:
  AppRuntimeConfig(std::string locale, std::string appNameForLocale,
                   std::string appVersionForLocale)
      : locale_(std::move(locale)),
        appNameForLocale_(std::move(appNameForLocale)),
        appVersionForLocale_(std::move(appVersionForLocale)) {}

  const std::string& GetLocale() const { return locale_; }
  const std::string& GetAppNameForLocale() const { return appNameForLocale_; }
  const std::string& GetAppVersionForLocale() const { return appVersionForLocale_; }

 private:
  std::string locale_;
  std::string appNameForLocale_;
  std::string appVersionForLocale_;
};

}  // namespace zelvo::kor

namespace zelvo::kor::internal {

// The library's own profile result: the profile's state as its producer set it (9 marks a
// failure) and the shared public result.
class GetKorProfileResultInternal {
 public:
  static constexpr int32_t kFailedProfileStatus = 9;

  GetKorProfileResultInternal(int32_t profileStatus, std::shared_ptr<GetKorProfileResult> result)
      : profileStatus_(profileStatus), result_(std::move(result)) {}

  int32_t& GetProfileStatus() { return profileStatus_; }
  std::shared_ptr<GetKorProfileResult> GetResult() const { return result_; }

 private:
  int32_t profileStatus_;
  std::shared_ptr<GetKorProfileResult> result_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_RECORDS_H_
