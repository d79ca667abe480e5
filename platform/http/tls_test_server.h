/*
 * Builds certificates with OpenSSL and serves them through cpp-httplib. MakeCertificate turns a
 * profile into a signed certificate, WritePem stores one as a file for use as a CA bundle, and
 * HttpsServer presents one from a background thread for as long as the object lives. Keys and
 * certificates are owned by unique pointers, while the functions and the server take raw ones.
 */
#ifndef PLATFORM_HTTP_TLS_TEST_SERVER_H_
#define PLATFORM_HTTP_TLS_TEST_SERVER_H_

// Test-only: a throw-away PKI made in memory and an HTTPS server on loopback that presents one
// of its certificates. Nothing here is ever trusted outside a test.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace tls_test {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

inline Key MakeKey() { return Key(EVP_EC_gen("P-256")); }

struct CertificateProfile {
  std::string commonName;
  bool authority = false;
  long validFromSeconds = -3600;  // relative to now
  long validToSeconds = 86400;
  std::string altName = "IP:127.0.0.1";
};

// Signed by `issuer` with `issuerKey`, or self-signed when they are null.
inline Certificate MakeCertificate(const CertificateProfile& profile, EVP_PKEY* key, X509* issuer,
                                   EVP_PKEY* issuerKey) {
  // Gives each certificate of the process its own serial number. The counter has no lock, so
  // certificates are to be made on one thread at a time.
  static long serial = 1;
  Certificate certificate(X509_new());
  X509* cert = certificate.get();
  // The field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), profile.validFromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), profile.validToSeconds);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(profile.commonName.c_str()), -1,
                             -1, 0);
  // A self-signed certificate names itself as issuer, so its subject must be filled in before
  // this.
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
  const auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  };
  add(NID_basic_constraints, profile.authority ? "critical,CA:TRUE" : "CA:FALSE");
  if (profile.authority) add(NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!profile.authority) add(NID_subject_alt_name, profile.altName);
  // The identifier is a hash of the subject's public key, so the key must already be set.
  add(NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all the fields and extensions above.
  X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return certificate;
}

inline bool WritePem(const std::string& path, X509* certificate) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = PEM_write_X509(file, certificate) == 1;
  // fclose comes first in the condition so the file is closed even after a failed write; it also
  // flushes, so its result counts too.
  return std::fclose(file) == 0 && written;
}

// Answers "GET /" with "secure" over TLS on 127.0.0.1 and an ephemeral port.
class HttpsServer {
 public:
  HttpsServer(X509* certificate, EVP_PKEY* key) : server_(certificate, key) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure", "text/plain");
    });
    // Binding before the thread starts means the port is known, and Url is usable, once the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Until the loop runs, stop() could not end it.
    for (int i = 0; i < 1000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~HttpsServer() {
    server_.stop();
    // The thread uses server_, so it must have ended before the members are destroyed.
    thread_.join();
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tls_test

#endif  // PLATFORM_HTTP_TLS_TEST_SERVER_H_
