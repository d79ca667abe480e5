/*
 * Translates the two ways an exchange can end into the client's numeric codes: a transfer failure
 * goes through nested switches, a received HTTP status through range checks.
 */
#include "foundation/http/http_result_codes.h"

using platform::HttpFailure;
using platform::TlsVerifyFailure;

HTTPConnectorResponse ResponseForFailure(const platform::HttpOutcome& outcome) {
  switch (outcome.failure) {
    case HttpFailure::kNone: return kHTTPConnectorSuccess;
    case HttpFailure::kTimedOut: return kHTTPConnectorTimeout;
    case HttpFailure::kCancelled:
    case HttpFailure::kBadRequest: return kHTTPConnectorFailure;
    case HttpFailure::kNetwork: return kHTTPConnectorPOSIXError;
    case HttpFailure::kNameResolution: return kHTTPConnectorNetDBError;
    case HttpFailure::kProtocol: return kHTTPConnectorHTTPError;
    case HttpFailure::kProxy: return kHTTPConnectorSystemConfigurationError;
    case HttpFailure::kTls:
      // The certificate verdict refines a TLS failure; kNone and kOther leave the switch and get
      // the general TLS code.
      switch (outcome.tls) {
        case TlsVerifyFailure::kUntrustedRoot: return kHTTPConnectorSSLUnknownRootCert;
        case TlsVerifyFailure::kMissingIssuer: return kHTTPConnectorSSLNoRootCert;
        case TlsVerifyFailure::kExpired: return kHTTPConnectorSSLCertExpired;
        case TlsVerifyFailure::kNone:
        case TlsVerifyFailure::kOther: break;
      }
      return kHTTPConnectorSSLError;
    case HttpFailure::kOther: break;
  }
  return kHTTPConnectorSSLError;
}

HTTPConnectorResponse ResponseForStatus(int status) {
  // Tested first because 407 also lies in the range below. So 407 gives 190, 404 gives 404, and
  // 302 gives 0.
  if (status == 407) return kHTTPConnectorProxyAuthRequired;
  if (status >= 400 && status <= 599) return status;
  return kHTTPConnectorSuccess;
}
