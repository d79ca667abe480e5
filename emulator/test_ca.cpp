/*
 * Makes X.509 certificates with OpenSSL and stores them as PEM files for a local HTTPS server.
 * PrepareTestCa first tries to load the CA pair from the folder and makes a new pair when that
 * fails; it then issues a new server certificate in either case. Issue builds both kinds, and the
 * writers share OpenForWriting for the flags and modes of their files. Failures come back as null
 * or false to PrepareTestCa, which turns them into a message.
 */
#include "emulator/test_ca.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emulator/openssl_handles.h"

namespace emulator {
namespace {

// In seconds, as X509_gmtime_adj wants them. The 3650 days of the CA make 315,360,000, which fits
// a 32-bit long.
constexpr long kDay = 24 * 60 * 60;

// `mode` applies to a file that is made; an existing one is replaced in place.
FilePtr OpenForWriting(const std::string& path, mode_t mode) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a key is
  // not written to wherever a link points.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w");
  // A failed fdopen leaves the descriptor with the caller; after success it belongs to the FILE.
  if (file == nullptr) close(fd);
  return FilePtr(file);
}

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context lets values be worked out from certificates: "hash" needs the subject's public key
  // and "keyid" the issuer's key identifier, so both must be set before this runs.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when
// null), with the extensions given as (nid, value) pairs.
CertificatePtr Issue(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     long days, std::initializer_list<std::pair<int, const char*>> extensions) {
  CertificatePtr certificate(X509_new());
  // A random serial keeps server certificates issued by the same kept CA in different runs apart.
  unsigned char serial[16];
  if (!certificate || RAND_bytes(serial, sizeof(serial)) != 1) return nullptr;
  serial[0] &= 0x7F;  // a positive number
  BignumPtr number(BN_bin2bn(serial, sizeof(serial), nullptr));
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // Version 2 stands for X.509 v3, which extensions require. The start lies one day back, so a
  // client whose clock is somewhat slow still accepts the certificate.
  if (!number || X509_set_version(certificate.get(), 2) != 1 ||
      BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())) == nullptr ||
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -kDay) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * kDay) == nullptr ||
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("zov-services"), -1, -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                 0) != 1 ||
      X509_set_pubkey(certificate.get(), key) != 1) {
    return nullptr;
  }
  // For a self-signed certificate the issuer name is read from the certificate itself, so the
  // subject has to be filled in by now.
  X509* signer = issuer ? issuer : certificate.get();
  if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) != 1) return nullptr;
  for (const auto& [nid, value] : extensions) {
    if (!AddExtension(certificate.get(), signer, nid, value)) return nullptr;
  }
  // Signing comes last because the signature covers all that was set above. The call returns the
  // signature's length, hence the test against zero.
  if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return certificate;
}

bool WriteCertificate(const std::string& path, X509* certificate) {
  FilePtr file = OpenForWriting(path, 0644);
  // Flushing here brings a failed write, such as on a full disk, to light while it can still be
  // returned.
  return file && PEM_write_X509(file.get(), certificate) == 1 && fflush(file.get()) == 0;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  FilePtr file = OpenForWriting(path, 0600);
  // open applies its mode to new files only, so an existing key file is narrowed here, before any
  // key bytes go in. The key is stored without a passphrase.
  return file && fchmod(fileno(file.get()), 0600) == 0 &&
         PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         fflush(file.get()) == 0;
}

// The CA an earlier run left in the folder, when both of its files read.
bool LoadCa(const TestCaFiles& files, CertificatePtr& certificate, KeyPtr& key) {
  FilePtr certificateFile(fopen(files.caCertificate.c_str(), "re"));
  FilePtr keyFile(fopen(files.caKey.c_str(), "re"));
  if (!certificateFile || !keyFile) return false;
  certificate.reset(PEM_read_X509(certificateFile.get(), nullptr, nullptr, nullptr));
  key.reset(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
  // A certificate and key that do not belong together count as no CA. The outputs may be set even
  // so; PrepareTestCa overwrites both.
  return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

}  // namespace

bool PrepareTestCa(const std::string& folder, TestCaFiles& files, std::string& error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  files = {folder + "/ca.pem", folder + "/ca-key.pem", folder + "/server.pem",
           folder + "/server-key.pem"};
  CertificatePtr ca;
  KeyPtr caKey;
  if (!LoadCa(files, ca, caKey)) {
    caKey.reset(EVP_EC_gen("P-256"));
    ca = caKey ? Issue(caKey.get(), "zov-services test CA", nullptr, caKey.get(), 3650,
                       {{NID_basic_constraints, "critical,CA:TRUE"},
                        {NID_key_usage, "critical,keyCertSign,cRLSign"},
                        {NID_subject_key_identifier, "hash"}})
               : nullptr;
    // If a run stops between these two writes, the key is left without its certificate or beside
    // an older one, and LoadCa turns that pair down next time.
    if (!ca || !WriteKey(files.caKey, caKey.get()) ||
        !WriteCertificate(files.caCertificate, ca.get())) {
      error = "cannot make the test CA in " + folder;
      return false;
    }
  }
  KeyPtr key(EVP_EC_gen("P-256"));
  CertificatePtr server =
      key ? Issue(key.get(), "127.0.0.1", ca.get(), caKey.get(), 365,
                  {{NID_basic_constraints, "critical,CA:FALSE"},
                   {NID_key_usage, "critical,digitalSignature"},
                   {NID_ext_key_usage, "serverAuth"},
                   {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                   {NID_authority_key_identifier, "keyid"}})
          : nullptr;
  if (!server || !WriteKey(files.key, key.get()) ||
      !WriteCertificate(files.certificate, server.get())) {
    error = "cannot make the server certificate in " + folder;
    return false;
  }
  return true;
}

}  // namespace emulator
