/*
 * Runs IsRedirectToBase over a table of base and response pairs, so that each way in which an
 * address can resemble the intercept address without being it has a row with its expected answer.
 */
#include "identity/core/redirect_base_match.h"

#include <gtest/gtest.h>

namespace zelvo::kor::internal {
namespace {

TEST(RedirectBaseMatchTest, SameOriginAndAPathAtOrBelowTheBase) {
  struct Case {
    const char* base;
    const char* response;
    bool accepted;
  };
  // The accepted rows vary what may differ: the host's letter case, a written default port, a
  // missing path. INTERCEPT.example:443 equals intercept.example because 443 is the default of
  // https. With the base path /cb, /cb/x is accepted but /cbx is not, since a path below the base
  // has to continue with a slash.
  const Case cases[] = {
      {"https://intercept.example", "https://intercept.example?device_token=t", true},
      {"https://intercept.example", "https://intercept.example/?device_token=t", true},
      {"https://intercept.example", "https://INTERCEPT.example:443/type3?x=1", true},
      {"https://intercept.example/", "https://intercept.example/?device_token=t", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/?device_token=t", true},
      {"https://intercept.example/cb", "https://intercept.example/cb?device_token=t", true},
      {"https://intercept.example/cb", "https://intercept.example/cb/x?device_token=t", true},
      // A text prefix or a mention is not the intercept address.
      {"https://intercept.example", "https://intercept.example.evil/?device_token=t", false},
      {"https://intercept.example", "https://evil.example/https://intercept.example?device_token=t",
       false},
      {"https://intercept.example", "https://evil.example/?r=https://intercept.example", false},
      {"https://intercept.example/cb", "https://intercept.example/cbx?device_token=t", false},
      {"https://intercept.example/cb", "https://intercept.example/?device_token=t", false},
      {"https://intercept.example", "http://intercept.example/?device_token=t", false},
      {"https://intercept.example", "https://intercept.example:8443/?device_token=t", false},
      {"https://intercept.example", "https://intercept.example@evil.example/?device_token=t",
       false},
      {"https://intercept.example", "https://evil.example\\@intercept.example/?device_token=t",
       false},
      {"https://intercept.example", "https://intercept.example\\.evil.example/", false},
      {"https://intercept.example", "intercept.example/?device_token=t", false},
      {"https://intercept.example", "", false},
      {"", "https://intercept.example/?device_token=t", false},
  };
  for (const Case& c : cases) {
    // The function takes the response first, the reverse of the row's order. EXPECT_EQ goes on
    // after a mismatch, so one run shows every failing row, named by the streamed pair.
    EXPECT_EQ(c.accepted, IsRedirectToBase(c.response, c.base)) << c.base << " " << c.response;
  }
}

}  // namespace
}  // namespace zelvo::kor::internal
