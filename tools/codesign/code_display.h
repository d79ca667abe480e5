#ifndef TOOLS_CODESIGN_CODE_DISPLAY_H_
#define TOOLS_CODESIGN_CODE_DISPLAY_H_

#include <string>
#include <vector>

#include "tools/codesign/code_signature.h"
#include "tools/codesign/trust_anchors.h"

namespace codesign {

// The description of a signature as "Key=value" lines: "Executable=" always; from verbosity 1
// "Identifier=", "Format=" and "Signature size="; from verbosity 2 one "Authority=" line per
// certificate from the signer to the root, then "Sealed Resources". The signature is verified
// as by VerifyCode first; one that is not valid and trusted gives its verdict and no lines.
struct CodeDescription {
  CodeVerdict verdict = CodeVerdict::kValid;
  std::vector<std::string> lines;
};

CodeDescription DescribeCode(const std::string& path, int verbosity, const TrustAnchors& anchors);

// The name a certificate is shown by: its subject's common name, else its whole subject.
std::string AuthorityName(X509* certificate);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_CODE_DISPLAY_H_
