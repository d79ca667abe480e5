#ifndef FOUNDATION_HTTP_HTTP_RESULT_CODES_H_
#define FOUNDATION_HTTP_HTTP_RESULT_CODES_H_

#include "foundation/http/http_connector_types.h"
#include "platform/http/http_session.h"

// The result code of a transfer that ended without a response. Failures keep the stream-error
// families of the client's code table: sockets 65, name resolution 66, HTTP framing 68, the
// proxy handshake 69, TLS 70, and the certificate verdicts 97 to 99.
HTTPConnectorResponse ResponseForFailure(const platform::HttpOutcome& outcome);

// The result code of a response with that status: 190 for 407, the status itself for 400 to
// 599, 0 otherwise.
HTTPConnectorResponse ResponseForStatus(int status);

#endif  // FOUNDATION_HTTP_HTTP_RESULT_CODES_H_
