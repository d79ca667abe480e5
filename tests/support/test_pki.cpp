/*
 * Issues a small certificate hierarchy with OpenSSL, writes it as PEM files, and signs with it or
 * makes the process trust it. CreateTestPki makes two roots of the same name, an intermediate
 * under the first, and five leaves: four under the intermediate and one directly under the second
 * root. Only the first root is written to the anchor folder, so the fifth leaf leads to a root
 * that merely shares the anchor's name. ScopedTestPki does this in a temporary folder that it
 * removes again; trusting the result takes a separate call to TrustTestPki, which changes settings
 * of the whole process.
 */
#include "tests/support/test_pki.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "emulator/openssl_handles.h"
#include "foundation/threads/process_utils.h"
#include "platform/settings/platform_settings.h"

namespace testing_support {
namespace {

// In seconds, as X509_gmtime_adj expects; the longest validity used, 3650 days, is 315360000
// seconds and fits a 32-bit long.
constexpr long kDay = 24 * 60 * 60;

using emulator::CertificatePtr;
using emulator::ExtensionPtr;
using emulator::FilePtr;
using emulator::KeyPtr;

// Both handles are null when issuing failed, so callers need to test only the certificate.
struct Issued {
  CertificatePtr certificate;
  KeyPtr key;
};

// The days count from the moment of issuing, and negative ones lie in the past: -30 and -1 give a
// certificate that ran out yesterday.
struct Profile {
  const char* commonName;
  const char* organisation;
  bool authority;
  const char* extendedUsage;  // null: none
  long notBeforeDays;
  long notAfterDays;
};

bool AddExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
  // X509_add_ext stores a copy, so the handle still frees the extension; -1 appends it.
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool AddName(X509_NAME* name, const char* field, const char* value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
}

bool SetNamesAndValidity(X509* certificate, const Profile& profile, X509* issuer, long serial) {
  // This name and the two times belong to the certificate and must not be freed here.
  X509_NAME* name = X509_get_subject_name(certificate);
  ASN1_TIME* notBefore = X509_getm_notBefore(certificate);
  ASN1_TIME* notAfter = X509_getm_notAfter(certificate);
  // The version field counts from zero, so 2 means X.509 v3, which extensions require. The issuer
  // name is copied last because a self-signed certificate is its own issuer: its subject must be
  // complete by then.
  return X509_set_version(certificate, 2) == 1 &&
         ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) == 1 &&
         X509_gmtime_adj(notBefore, profile.notBeforeDays * kDay) != nullptr &&
         X509_gmtime_adj(notAfter, profile.notAfterDays * kDay) != nullptr &&
         AddName(name, "O", profile.organisation) && AddName(name, "CN", profile.commonName) &&
         X509_set_issuer_name(certificate, X509_get_subject_name(issuer)) == 1;
}

// A TLS server's certificate names the loopback host it serves on.
bool IsServerProfile(const Profile& profile) {
  // The null check must come first, since a string_view cannot be made from a null pointer.
  return profile.extendedUsage != nullptr && std::string_view(profile.extendedUsage) == "serverAuth";
}

bool AddExtensions(X509* certificate, const Profile& profile, X509* issuer) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  const char* constraints = profile.authority ? "critical,CA:TRUE" : "critical,CA:FALSE";
  const char* usage =
      profile.authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature";
  // The subject key identifier goes in before the authority one. For a self-signed certificate the
  // latter is read from the same certificate, so it must already be there.
  return AddExtension(certificate, &context, NID_basic_constraints, constraints) &&
         AddExtension(certificate, &context, NID_key_usage, usage) &&
         AddExtension(certificate, &context, NID_subject_key_identifier, "hash") &&
         AddExtension(certificate, &context, NID_authority_key_identifier, "keyid:always") &&
         (profile.extendedUsage == nullptr ||
          AddExtension(certificate, &context, NID_ext_key_usage, profile.extendedUsage)) &&
         (!IsServerProfile(profile) || AddExtension(certificate, &context, NID_subject_alt_name,
                                                    "IP:127.0.0.1,DNS:localhost"));
}

// A certificate for a new P-256 key, signed by `issuer` (self-signed when null).
Issued Issue(const Profile& profile, const Issued* issuer, long serial) {
  Issued issued;
  issued.key.reset(EVP_EC_gen("P-256"));
  CertificatePtr certificate(X509_new());
  if (!issued.key || !certificate) return {};
  // Without an issuer, the new certificate and its own key take the issuer's place.
  X509* issuerCertificate = issuer ? issuer->certificate.get() : certificate.get();
  EVP_PKEY* signingKey = issuer ? issuer->key.get() : issued.key.get();
  // The order is fixed: the key identifier is a hash of the public key, which must be set before
  // the extensions, and the signature covers all fields, so nothing may change after signing.
  if (!SetNamesAndValidity(certificate.get(), profile, issuerCertificate, serial) ||
      X509_set_pubkey(certificate.get(), issued.key.get()) != 1 ||
      !AddExtensions(certificate.get(), profile, issuerCertificate) ||
      X509_sign(certificate.get(), signingKey, EVP_sha256()) <= 0) {
    return {};
  }
  issued.certificate = std::move(certificate);
  return issued;
}

// Created with its final mode, so a key is never readable by others, not even for a moment.
FilePtr OpenForWriting(const std::string& path, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  // The umask can take bits from the mode given to open, and an existing file keeps its old mode;
  // this sets the exact mode before any content is written.
  if (fchmod(fd, mode) != 0) {
    close(fd);
    return nullptr;
  }
  FilePtr file(fdopen(fd, "wb"));
  // On success the stream owns the descriptor and closes it; only after a failed fdopen is it
  // still ours to close.
  if (!file) close(fd);
  return file;
}

bool WriteCertificates(const std::string& path, const std::vector<const Issued*>& certificates) {
  FilePtr file = OpenForWriting(path, 0644);
  if (!file) return false;
  // The file keeps the order of the list, so a chain has to be passed with the nearest issuer
  // first.
  for (const Issued* issued : certificates) {
    if (PEM_write_X509(file.get(), issued->certificate.get()) != 1) return false;
  }
  return true;
}

bool WriteKey(const std::string& path, const Issued& issued) {
  FilePtr file = OpenForWriting(path, 0600);
  // With no cipher and no password the key is stored unencrypted; the mode 0600 limits it to its
  // owner.
  return file && PEM_write_PrivateKey(file.get(), issued.key.get(), nullptr, nullptr, 0, nullptr,
                                      nullptr) == 1;
}

bool WriteIdentity(const std::string& folder, const std::string& name, const Issued& issued,
                   const std::vector<const Issued*>& chain, TestSigningIdentity& identity) {
  // For the name "leaf" this gives leaf.pem, leaf.key and leaf-chain.pem. The paths are filled in
  // even if writing then fails.
  identity.certificate = folder + "/" + name + ".pem";
  identity.key = folder + "/" + name + ".key";
  identity.chain = folder + "/" + name + "-chain.pem";
  return WriteCertificates(identity.certificate, {&issued}) && WriteKey(identity.key, issued) &&
         WriteCertificates(identity.chain, chain);
}

}  // namespace

bool SignWithIdentity(const std::string& codesignTool, const std::string& path,
                      const TestSigningIdentity& identity) {
  int errorCode = 0;
  // Starts as a failure, so a launch that leaves it unset does not count as signed.
  int status = -1;
  return ProcessUtils::LaunchProcess(codesignTool,
                                     {"sign", "--cert", identity.certificate, "--key",
                                      identity.key, "--chain", identity.chain, path},
                                     errorCode, true, status, false, nullptr) &&
         status == 0;
}

void TrustTestPki(const std::string& codesignTool, const TestPki& pki) {
  // Starting from the current settings keeps the other tool paths, while the list of accepted
  // organisations is replaced. Nothing here restores the old values; that is left to the caller.
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  settings.toolPaths["codesign"] = codesignTool;
  settings.trustAnchorFolder = pki.trustAnchorFolder;
  settings.acceptedSignerOrganisations = {"zelvo orvane inc"};
  platform::SetPlatformSettingsForTesting(settings);
}

bool CreateTestPki(const std::string& folder, TestPki& pki, std::string& error) {
  const char* organisation = kTestPkiOrganisation;
  const char* codeSigning = "codeSigning";
  // Raised with each certificate, so the eight of them carry the serials 1 to 8.
  long serial = 1;
  const Issued root =
      Issue({kTestPkiRootName, organisation, true, nullptr, -1, 3650}, nullptr, serial++);
  // Same profile as the root but a new key, so only the key and its signatures tell the two apart.
  const Issued foreignRoot =
      Issue({kTestPkiRootName, organisation, true, nullptr, -1, 3650}, nullptr, serial++);
  if (!root.certificate || !foreignRoot.certificate) {
    error = "the root certificates could not be made";
    return false;
  }
  const Issued intermediate =
      Issue({kTestPkiIntermediateName, organisation, true, nullptr, -1, 3650}, &root, serial++);
  if (!intermediate.certificate) {
    error = "the intermediate certificate could not be made";
    return false;
  }
  const Issued leaf =
      Issue({kTestPkiLeafName, organisation, false, codeSigning, -1, 365}, &intermediate, serial++);
  // Differs from the good leaf in its validity, which ran from 30 days ago to yesterday.
  const Issued expired =
      Issue({kTestPkiLeafName, organisation, false, codeSigning, -30, -1}, &intermediate, serial++);
  // The "serverAuth" usage also makes AddExtensions put in the loopback address and localhost as
  // alternative names.
  const Issued server = Issue({kTestPkiLeafName, organisation, false, "serverAuth", -1, 365},
                              &intermediate, serial++);
  // The chain is as good as the first leaf's; the names of the signer and its organisation are
  // what differ.
  const Issued other =
      Issue({kTestPkiOtherLeafName, kTestPkiOtherOrganisation, false, codeSigning, -1, 365},
            &intermediate, serial++);
  const Issued foreign =
      Issue({kTestPkiLeafName, organisation, false, codeSigning, -1, 365}, &foreignRoot, serial++);
  if (!leaf.certificate || !expired.certificate || !server.certificate || !other.certificate ||
      !foreign.certificate) {
    error = "the leaf certificates could not be made";
    return false;
  }
  pki.folder = folder;
  pki.trustAnchorFolder = folder + "/anchors";
  pki.rootCertificate = pki.trustAnchorFolder + "/root.pem";
  pki.intermediateCertificate = folder + "/intermediate.pem";
  std::error_code failure;
  // Creates this one level only, so the parent folder must exist. A folder that is already there
  // is no error.
  std::filesystem::create_directory(pki.trustAnchorFolder, failure);
  chmod(pki.trustAnchorFolder.c_str(), 0755);
  const std::vector<const Issued*> chain = {&intermediate, &root};
  // Stops at the first failure and leaves the files written so far for the folder's owner to
  // remove.
  const bool written =
      !failure && WriteCertificates(pki.rootCertificate, {&root}) &&
      WriteCertificates(pki.intermediateCertificate, {&intermediate}) &&
      WriteIdentity(folder, "leaf", leaf, chain, pki.leaf) &&
      WriteIdentity(folder, "expired-leaf", expired, chain, pki.expiredLeaf) &&
      WriteIdentity(folder, "server-leaf", server, chain, pki.serverLeaf) &&
      WriteIdentity(folder, "other-maker-leaf", other, chain, pki.otherMakerLeaf) &&
      WriteIdentity(folder, "foreign-leaf", foreign, {&foreignRoot}, pki.foreignLeaf);
  if (!written) error = folder + ": the PKI files could not be written";
  return written;
}

ScopedTestPki::ScopedTestPki() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and is the
  // folder's name afterwards.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/zov-pki-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "no temporary folder could be made";
    return;
  }
  // Set only once the folder exists, so after a failure the destructor finds it empty and removes
  // nothing.
  folder_ = pattern;
  // mkdtemp gives the folder to its owner alone; 0755 lets other users reach the certificates,
  // while the keys keep their own mode.
  chmod(folder_.c_str(), 0755);
  // The result needs no check here because each failing path fills the error text.
  CreateTestPki(folder_, pki_, error_);
}

ScopedTestPki::~ScopedTestPki() {
  if (folder_.empty()) return;
  std::error_code ignored;
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace testing_support
