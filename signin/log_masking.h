#ifndef SIGNIN_LOG_MASKING_H_
#define SIGNIN_LOG_MASKING_H_

#include <string>

namespace zelvo::korcontroller {

// `text` with the value of every query parameter of the addresses in it replaced by "****":
// workflow texts and jump or continue addresses carry one-time sign-in values, and the logs
// are uploaded.
std::string MaskQueryValues(const std::string& text);

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_LOG_MASKING_H_
