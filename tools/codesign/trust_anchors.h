#ifndef TOOLS_CODESIGN_TRUST_ANCHORS_H_
#define TOOLS_CODESIGN_TRUST_ANCHORS_H_

#include <string>
#include <vector>

#include "tools/codesign/openssl_handles.h"

namespace codesign {

// The root certificates a signature must chain to: every PEM certificate in the regular files
// of one folder. In a root process the folder and each file must belong to root and be
// writable by nobody else, or the folder is not used at all.
class TrustAnchors {
 public:
  static TrustAnchors Load(const std::string& folder);

  const std::vector<CertificatePtr>& certificates() const { return certificates_; }
  // Why the folder was not used, or empty.
  const std::string& problem() const { return problem_; }

 private:
  std::vector<CertificatePtr> certificates_;
  std::string problem_;
};

enum class TrustVerdict { kTrusted, kNotTrusted, kExpired, kNotYetValid, kWrongUsage };

// Judges the signer's certificate: its chain, built from `intermediates`, must end at one of
// the anchors with every certificate in its validity period, and the signer itself must be
// meant for code signing.
TrustVerdict EvaluateTrust(X509* signer, STACK_OF(X509) * intermediates,
                           const TrustAnchors& anchors);

// The certificates from the signer up to its root, as far as `carried` and the anchors show
// them; for display, nothing is judged.
std::vector<X509*> ChainForDisplay(X509* signer, STACK_OF(X509) * carried,
                                   const TrustAnchors& anchors);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_TRUST_ANCHORS_H_
