#ifndef FOUNDATION_LOGGING_LOG_THREAD_ID_H_
#define FOUNDATION_LOGGING_LOG_THREAD_ID_H_

#include <cstdint>
#include <string>

namespace tarvo {

// The kernel's id of the calling thread, asked once per thread (and again in a forked child)
// rather than once per record.
uint32_t CurrentThreadId();

// The same id as decimal text.
const std::string& CurrentThreadIdText();

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_THREAD_ID_H_
