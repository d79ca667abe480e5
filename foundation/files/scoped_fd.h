#ifndef FOUNDATION_FILES_SCOPED_FD_H_
#define FOUNDATION_FILES_SCOPED_FD_H_

// The descriptor owner lives with the platform layer, which uses it too.
#include "platform/files/scoped_fd.h"

#endif  // FOUNDATION_FILES_SCOPED_FD_H_
