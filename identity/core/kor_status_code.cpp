/*
 * Gives KorStatusCode its place in the standard error_code machinery: a category with a name, a
 * text for each known number and the conversion from the enum. A KorStatusCode assigned to a
 * std::error_code goes through make_error_code, which pairs the number with the one category
 * object. A later message() call on that code comes back to the category and looks the number up
 * in a table. The numbers in the table must match the enum values by hand, as nothing ties the two
 * together at compile time.
 */
#include "identity/core/kor_status_code.h"

#include <map>

namespace zelvo::kor {
namespace {

// The table is built on the first call and kept for the life of the process. Being local to the
// function, it is ready even when another file's static initialiser asks for a text, and the
// language makes its first construction safe across threads. A new enum value needs its entry
// here, or its message is "Unhandled Error".
const std::map<int, const char*>& Messages() {
  static const std::map<int, const char*> messages = {
      {0, "Success"},
      {1, "Profile Result Pending"},
      {2, "Not Configured"},
      {3, "Already Configured"},
      {4, "Not Implemented"},
      {5, "Invalid Param"},
      {6, "Invalid KOR Config"},
      {7, "Invalid Notification ID"},
      {8, "Invalid Application ID Error"},
      {9, "Invalid Application Version Error"},
      {10, "Invalid Profile Status"},
      {11, "Sign In is not available"},
      {12, "This feature is not available"},
      {101, "Invalid URL"},
      {102, "Network Error"},
      {103, "Proxy Authentication Required"},
      {104, "Unauthorised Server Call"},
      {105, "HTTP Request Cancelled"},
      {106, "HTTP Request Timed Out"},
      {107, "HTTP Failure"},
      {108, "HTTP SSL Failure"},
      {109, "HTTP BAD Request"},
      {201, "Exception Retrieving Latest Profile"},
      {206, "Failed To Fetch Principal"},
      {211, "Device ID And Principal Mismatch"},
      {214, "Error Fetching Access Token"},
      {218, "Data Not Found : Principal"},
      {219, "Principal Storage Failure"},
      {220, "Error Fetching Access Token : Invalid Device Token"},
      {227, "Access Denied : Get/Save Principal"},
      {229, "Workflow Retrieval Failed"},
      {230, "Failed To Create Request Body"},
      {231, "Error Fetching LUMO Workflow"},
      {232, "Error Fetching Workflow"},
      {233, "Error Fetching TESK Jump token"},
      {234, "Parsing Error : Workflow JSON"},
      {235, "Invalid Workflow Type In Response"},
      {236, "Parsing Error"},
      {237, "Storage Parse Error"},
      {238, "Storage Access Denied"},
      {239, "Storage Read Error"},
      {240, "Storage Write Error"},
      {241, "Storage Delete Error"},
      {242, "Storage Data Not Found"},
      {243, "Storage Error : Insufficient memory"},
      {244, "Storage Error : Insufficient size"},
      {245, "Storage Error : Data conversion failure"},
      {246, "Storage Error : Data not found"},
      {248, "Failed To Get Profile From Stored Principal"},
      {249, "Session Id mismatch"},
      {250, "Failed to load data from storage to memory"},
      {255, "Unknown Internal Error"},
      {301, "TESK Error : Access Denied"},
      {302, "TESK Error : Invalid Client"},
      {303, "TESK Error : Invalid Grant"},
      {304, "TESK Error : Unauthorized Client"},
      {305, "TESK Error : Unsupported Response Type"},
      {306, "TESK Error : Invalid Scope"},
      {307, "TESK Error : Unsupported Grant Type"},
      {308, "TESK Error : Bad Request"},
      {309, "TESK Error : TOU has Changed"},
      {310, "TESK Error : Failure in Revoking Device Token"},
      {311, "TESK Error : Terms of use acceptance is not current"},
      {312, "TESK Error : Email Verification Status does not meet required policy"},
      {313, "TESK Error : Some issue with the user account requires attention/action"},
      {314, "TESK Error : Account is currently disabled"},
      {317, "TESK Error : Jump url handling required"},
      {318, "TESK Error : Password has recently been changed for the user. Need to sign in again."},
      {319, "TESK Error : Email address needs to be updated in the account."},
      {320, "TESK Error : Age confirmation is pending for the account. Need to Visit manage "
            "account to fix this"},
      {321, "TESK Error : This service is not available for non type1 accounts"},
      {322, "TESK Error : Unknown error occured at TESK end"},
      {323, "TESK Error : This service is not available for type1 accounts"},
      {401, "Workflow Required"},
      {404, "Profile Denied"},
      {406, "Profile Locale Reconfigure"},
      {407, "Profile Signin"},
      {408, "Profile Signout"},
      {501, "Internal Error"},
      {502, "Runtime Error"},
      {503, "Generic Failure"},
      {504, "User Aborted"},
  };
  return messages;
}

}  // namespace

const char* KorStatusCodeCategory::name() const noexcept { return "KorStatusCode"; }

// Takes any integer, since an error_code can carry numbers the enum does not have. For example 2
// gives "Not Configured", while 13 has no entry and gives "Unhandled Error".
std::string KorStatusCodeCategory::message(int value) const {
  const auto found = Messages().find(value);
  return found != Messages().end() ? found->second : "Unhandled Error";
}

const std::error_category& GetKorStatusCodeCategory() {
  // The standard library compares categories by address, not by name. A second instance would make
  // codes with equal numbers unequal, so all codes must refer to this one.
  static const KorStatusCodeCategory category;
  return category;
}

// std::error_code finds this function by argument-dependent lookup, so it has to stay in the
// namespace of KorStatusCode. Without it `std::error_code code = KorStatusCode::kNotConfigured`
// would not compile. kSuccess becomes the value 0, which tests as false like any zero error_code.
std::error_code make_error_code(KorStatusCode code) {
  return {static_cast<int>(code), GetKorStatusCodeCategory()};
}

}  // namespace zelvo::kor
