#ifndef EMULATOR_HTTP_SERVER_H_
#define EMULATOR_HTTP_SERVER_H_

#include <memory>
#include <optional>
#include <string>

#include "emulator/fault_script.h"
#include "emulator/request_log.h"
#include "emulator/service.h"

namespace emulator {

// PEM files of a TLS server.
struct TlsIdentity {
  std::string certificate;  // the server's certificate, optionally followed by its issuers
  std::string key;
  std::string chain;        // issuers sent after the certificate; "" for none
};

struct ServerOptions {
  int port = 0;  // 0: an ephemeral port
  std::optional<TlsIdentity> tls;
};

// An HTTP/1.1 server (HTTPS with a TLS identity) on 127.0.0.1, answering every request with the
// service mounted at its path, changed by the fault script, and recording it first. Routed
// methods: GET, HEAD, POST, PUT, DELETE, PATCH, OPTIONS; a path without a service gets 404.
// Replies are sent as services make them: the HTTP library neither slices ranges nor
// compresses. Every method may be called from any thread, also while requests are served.
class HttpServer {
 public:
  // Null, with `error`, when the port cannot be bound or the TLS identity cannot be loaded.
  static std::unique_ptr<HttpServer> Start(const ServerOptions& options, std::string& error);
  // Stops, releases stalled and delayed requests, and joins every thread.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"

  // Routes of the services; see RouteTable.
  void MountPath(const std::string& path, std::shared_ptr<Service> service);
  void MountPrefix(const std::string& prefix, std::shared_ptr<Service> service);

  FaultScript& faults();
  const RequestLog& requests() const;

 private:
  class Impl;
  // Only Start makes servers.
  struct Passkey {};

 public:
  HttpServer(Passkey, std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace emulator

#endif  // EMULATOR_HTTP_SERVER_H_
