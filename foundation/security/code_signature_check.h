#ifndef FOUNDATION_SECURITY_CODE_SIGNATURE_CHECK_H_
#define FOUNDATION_SECURITY_CODE_SIGNATURE_CHECK_H_

#include <string>
#include <vector>

// Whether a file carries a valid code signature that chains to a trusted root, and whether its
// signer is one of the accepted organisations. The platform's code-signing tool does the
// checking; it is found as toolPaths["codesign"] of the platform settings and is given their
// trust-anchor folder. The signer chain is the certificate names of the signature, the signing
// certificate first and the root last, joined by "{|}"; empty means not validly signed.
// Thread safety: no state; any thread. Nothing is logged.

// Empties `chain`, fills it with GetCANameChain and returns true when it is still empty.
bool IsCANameChainEmpty(const std::string& path, std::string& chain);

// True when the organisation of the signing certificate (the first name of `chain`) is exactly
// one of the accepted signer organisations of the platform settings, both compared lower-cased
// and without "," and ".". The organisation is read from a name of the platform's form
// "<kind>: <organisation> (<team>)"; a name of another form is taken whole. The names of
// issuers do not count.
bool IsTrustedOrganizationChain(const std::string& chain);

// Appends the signer chain of the file at `path` to `chain`: nothing unless the tool verifies
// the file against "anchor trusted" with exit status 0 and then lists its certificates with exit
// status 0. The listing run verifies the signature again and fails on one that does not hold,
// so the names always belong to a signature that was judged valid in that same run. A path that holds a line break is never checked.
void GetCANameChain(const std::string& path, std::string& chain);

// Runs the code-signing tool with `arguments` and, for each output line that starts with
// `searchText`, appends the rest of the line to `result` ("{|}" first when `result` is not
// empty). True only when the tool ran and exited with status 0.
bool RunCodesignQuery(const std::vector<std::string>& arguments, const std::string& searchText,
                      std::string& result);

#endif  // FOUNDATION_SECURITY_CODE_SIGNATURE_CHECK_H_
