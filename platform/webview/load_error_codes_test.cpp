/*
 * Builds toolkit errors from a table of domain, code and expected result, and checks what
 * UrlErrorCodeFor makes of each, then of null.
 */
#include "platform/webview/load_error_codes.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "platform/webview/web_view.h"

namespace {

TEST(LoadErrorCodesTest, OneTableMapsToolkitErrorsToUrlLoadingCodes) {
  // Some rows stand for the fallbacks: a broken pipe reaches the default of the G_IO_ERROR switch,
  // a failed network error does not match the cancelled check, and a policy error belongs to a
  // domain with no branch.
  const struct {
    GQuark domain;
    int code;
    int expected;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, platform::kUrlErrorCannotConnectToHost},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, platform::kUrlErrorCannotConnectToHost},
      {G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, platform::kUrlErrorCannotConnectToHost},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, platform::kUrlErrorTimedOut},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, platform::kUrlErrorCancelled},
      {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, platform::kUrlErrorUnknown},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, platform::kUrlErrorCannotFindHost},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, platform::kUrlErrorCannotFindHost},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, platform::kUrlErrorServerCertificateUntrusted},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, platform::kUrlErrorCancelled},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, platform::kUrlErrorUnknown},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, platform::kUrlErrorUnknown},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    // EXPECT lets the loop go on after a mismatch, so the error is still freed and later rows
    // still run; the streamed domain and code name the failing row.
    EXPECT_EQ(c.expected, platform::UrlErrorCodeFor(error))
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_EQ(platform::kUrlErrorUnknown, platform::UrlErrorCodeFor(nullptr));
}

}  // namespace
