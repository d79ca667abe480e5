#ifndef IDENTITY_INFRA_TEXT_UTILS_H_
#define IDENTITY_INFRA_TEXT_UTILS_H_

#include <string>

// Text helpers of the identity library. No state of their own; any thread.
namespace zelvo::kor::internal {

// A new UUID text (36 lower-case characters); should none be had, 36 distinct letters and
// digits in random order.
std::string GenerateRandomId();

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_TEXT_UTILS_H_
