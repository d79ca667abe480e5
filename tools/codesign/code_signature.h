#ifndef TOOLS_CODESIGN_CODE_SIGNATURE_H_
#define TOOLS_CODESIGN_CODE_SIGNATURE_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/codesign/cms_signature.h"
#include "tools/codesign/signed_file.h"
#include "tools/codesign/trust_anchors.h"

// Signing and checking code: a single file carries its own signature; a bundle (a folder with
// a Contents folder) carries a signed manifest of its entries.
namespace codesign {

enum class CodeVerdict {
  kValid,
  kNotFound,
  kUnsigned,
  kModified,    // the signature does not match the signed bytes, or cannot be read
  kSealBroken,  // a bundle's entries differ from its manifest
  kBadBundle,   // a folder that is not a bundle
  kReadError,
  kNotTrusted,
  kExpired,
  kNotYetValid,
  kWrongUsage,  // the signer's certificate is not meant for code signing
};

// What a path's signature carries, before anything is judged.
struct CodeSignature {
  CodeVerdict verdict = CodeVerdict::kValid;  // kValid once the signature was read
  bool bundle = false;
  SignedFile signedFile;  // the file itself, or the bundle's manifest
  std::optional<ParsedSignature> signature;
};

CodeSignature LoadCodeSignature(const std::string& path);

struct Verification {
  CodeVerdict verdict = CodeVerdict::kValid;
  // For a broken seal, one line per entry that differs.
  std::vector<std::string> details;
};

// Valid only when the signature covers the bytes, the signer chains to an anchor within its
// validity period and may sign code, and a bundle's entries are exactly those sealed.
Verification VerifyCode(const std::string& path, const TrustAnchors& anchors);
// The same check of a signature already loaded from `path`, so that what a caller then reads
// from `code` is what was judged.
Verification VerifyLoadedCode(const std::string& path, const CodeSignature& code,
                              const TrustAnchors& anchors);

// Signs the file or bundle at `path`, replacing an earlier signature. False with `error`.
bool SignCode(const std::string& path, const SigningIdentity& identity, std::string& error);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_CODE_SIGNATURE_H_
