/*
 * Checks the errno mapping against literal numbers rather than enum names, so a changed enum value
 * fails here too. The last row holds errors without a number of their own, which fall to 10030.
 */
#include "download/engine/engine_os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dle {
namespace {

TEST(EngineOsErrorTest, LinuxErrorsMapByNameOntoTheEnginesNumbers) {
  const struct {
    int linux;
    int engine;
  } cases[] = {
      {0, 0},          {EACCES, 13},      {EPERM, 513},       {ENAMETOOLONG, 514},
      {EINVAL, 514},   {ENOTDIR, 514},    {ENOSPC, 10020},    {EDQUOT, 10020},
      {ENETRESET, 52}, {ECONNRESET, 54},  {ETIMEDOUT, 60},    {ECONNREFUSED, 61},
      {EIO, 10030},    {ENOENT, 10030},   {EHOSTUNREACH, 10030},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCode(EngineOsErrorFromErrno(c.linux)), c.engine) << c.linux;
  }
}

}  // namespace
}  // namespace dle
