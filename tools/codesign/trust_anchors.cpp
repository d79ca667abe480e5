/*
 * Loads root certificates from a folder and judges a signer's certificate against them. Load fills
 * a TrustAnchors, or leaves it without certificates and with a problem text, in which case
 * EvaluateTrust finds nothing to chain to. EvaluateTrust lets OpenSSL build and check the chain,
 * then tests the signer's permitted usage itself. ChainForDisplay follows issuers on its own and
 * gives no verdict, so its result must not be taken as proof of trust.
 */
#include "tools/codesign/trust_anchors.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files/scoped_fd.h"

namespace codesign {
namespace {

constexpr off_t kMaxAnchorFileSize = 1 << 20;
constexpr size_t kMaxChainLength = 16;

bool OnlyRootCanWrite(const struct stat& status) {
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Certificates of one anchor file; a file that is not a regular one is skipped.
bool ReadAnchorFile(int folderFd, const std::string& name, bool requireRootOwned,
                    std::vector<CertificatePtr>& certificates, std::string& problem) {
  // O_NOFOLLOW makes a symbolic link fail to open, so it is skipped like other non-regular
  // entries. O_NONBLOCK keeps a FIFO from holding up the load.
  ScopedFd fd(openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (!fd.IsValid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return true;
  // False makes Load drop the whole folder, unlike the skips around it, which cost only this file.
  // It is tested before the size, so an oversized file with loose permissions still counts.
  if (requireRootOwned && !OnlyRootCanWrite(status)) {
    problem = name + " may be written by others than root";
    return false;
  }
  if (status.st_size > kMaxAnchorFileSize) return true;
  std::string text(static_cast<size_t>(status.st_size), '\0');
  if (pread(fd.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return true;
  }
  BioPtr input(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!input) return true;
  for (;;) {
    CertificatePtr certificate(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
    // Null means the end of the data or a block that cannot be parsed; certificates read before it
    // are kept. Even a normal end leaves an error in OpenSSL's queue, which is cleared below.
    if (!certificate) break;
    certificates.push_back(std::move(certificate));
  }
  ERR_clear_error();
  return true;
}

bool IsSelfIssued(X509* certificate) {
  // Compares names and key identifiers but verifies no signature, which is enough for ordering a
  // chain for display.
  return X509_check_issued(certificate, certificate) == X509_V_OK;
}

// The issuer of `certificate` among `candidates`, or null.
X509* FindIssuer(X509* certificate, const std::vector<X509*>& candidates) {
  for (X509* candidate : candidates) {
    if (candidate != certificate && X509_check_issued(candidate, certificate) == X509_V_OK) {
      return candidate;
    }
  }
  return nullptr;
}

bool AllowsCodeSigning(X509* certificate) {
  const uint32_t flags = X509_get_extension_flags(certificate);
  // The extended key usage extension must be present: without it OpenSSL returns all bits set, and
  // the code-signing test alone would pass.
  if ((flags & EXFLAG_INVALID) != 0 || (flags & EXFLAG_XKUSAGE) == 0 ||
      (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) == 0) {
    return false;
  }
  // Key usage is optional, but if present it must allow digital signatures.
  return (flags & EXFLAG_KUSAGE) == 0 ||
         (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
}

}  // namespace

TrustAnchors TrustAnchors::Load(const std::string& folder) {
  TrustAnchors anchors;
  if (folder.empty()) {
    anchors.problem_ = "no trust-anchor folder is set";
    return anchors;
  }
  ScopedFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (!folderFd.IsValid() || fstat(folderFd.Get(), &status) != 0) {
    anchors.problem_ = folder + " cannot be opened";
    return anchors;
  }
  // Ownership is enforced only when running as root; other users may use folders of their own.
  const bool requireRootOwned = geteuid() == 0;
  if (requireRootOwned && !OnlyRootCanWrite(status)) {
    anchors.problem_ = folder + " may be written by others than root";
    return anchors;
  }
  // closedir closes the descriptor it was given, so the listing gets a duplicate and folderFd
  // stays open for openat. Files are thus opened in the folder that was checked, without resolving
  // its path again.
  ScopedFd listingFd(dup(folderFd.Get()));
  DIR* listing = listingFd.IsValid() ? fdopendir(listingFd.Get()) : nullptr;
  if (listing == nullptr) {
    anchors.problem_ = folder + " cannot be listed";
    return anchors;
  }
  // fdopendir owns the descriptor from here on.
  static_cast<void>(listingFd.Release());
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  // readdir promises no order; sorting fixes which file's problem is reported and in which order
  // anchors are tried.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!ReadAnchorFile(folderFd.Get(), name, requireRootOwned, anchors.certificates_,
                        anchors.problem_)) {
      // Certificates from earlier files go too, so a refused folder never counts in part.
      anchors.certificates_.clear();
      anchors.problem_ = folder + "/" + anchors.problem_;
      return anchors;
    }
  }
  return anchors;
}

TrustVerdict EvaluateTrust(X509* signer, STACK_OF(X509) * intermediates,
                           const TrustAnchors& anchors) {
  StorePtr store(X509_STORE_new());
  StoreContextPtr context(X509_STORE_CTX_new());
  if (!store || !context) return TrustVerdict::kNotTrusted;
  for (const CertificatePtr& anchor : anchors.certificates()) {
    if (X509_STORE_add_cert(store.get(), anchor.get()) != 1) ERR_clear_error();
  }
  if (X509_STORE_CTX_init(context.get(), store.get(), signer, intermediates) != 1) {
    ERR_clear_error();
    return TrustVerdict::kNotTrusted;
  }
  // No purpose is set on the context, which is why usage is tested separately at the end.
  const bool chained = X509_verify_cert(context.get()) == 1;
  const int error = X509_STORE_CTX_get_error(context.get());
  ERR_clear_error();
  if (!chained) {
    // The date errors may concern any certificate of the chain, not just the signer.
    if (error == X509_V_ERR_CERT_HAS_EXPIRED) return TrustVerdict::kExpired;
    if (error == X509_V_ERR_CERT_NOT_YET_VALID) return TrustVerdict::kNotYetValid;
    return TrustVerdict::kNotTrusted;
  }
  return AllowsCodeSigning(signer) ? TrustVerdict::kTrusted : TrustVerdict::kWrongUsage;
}

std::vector<X509*> ChainForDisplay(X509* signer, STACK_OF(X509) * carried,
                                   const TrustAnchors& anchors) {
  // Carried certificates come before the anchors, and FindIssuer takes the first match. A null
  // `carried` has a count of -1 and adds nothing. The result borrows its pointers, so signer,
  // stack and anchors must outlive it.
  std::vector<X509*> candidates;
  for (int i = 0; i < sk_X509_num(carried); ++i) candidates.push_back(sk_X509_value(carried, i));
  for (const CertificatePtr& anchor : anchors.certificates()) candidates.push_back(anchor.get());
  std::vector<X509*> chain = {signer};
  while (chain.size() < kMaxChainLength && !IsSelfIssued(chain.back())) {
    X509* issuer = FindIssuer(chain.back(), candidates);
    // Certificates that name each other as issuer would loop; a repeat ends the walk, and
    // kMaxChainLength bounds it at 16.
    if (issuer == nullptr || std::find(chain.begin(), chain.end(), issuer) != chain.end()) break;
    chain.push_back(issuer);
  }
  return chain;
}

}  // namespace codesign
