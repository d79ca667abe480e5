#ifndef STANDINS_DORN_DORN_PAYLOAD_CHECK_H_
#define STANDINS_DORN_DORN_PAYLOAD_CHECK_H_

#include <string>
#include <vector>

namespace dorn_standin {

// How payload files are checked: the code-signing tool, its trust anchors and the signer
// organisations accepted, as the platform settings give them.
struct SignatureRules {
  std::string codesignTool;
  std::string trustAnchorFolder;
  std::vector<std::string> acceptedOrganisations;
};

// Whether every regular file in `payload` carries a valid signature, chained to the trust
// anchors, whose signer's organisation is one of the accepted ones; false with `error` naming
// the first file that does not. A payload folder that is missing holds nothing to check.
bool PayloadIsGenuine(const std::string& payload, const SignatureRules& rules, std::string& error);

}  // namespace dorn_standin

#endif  // STANDINS_DORN_DORN_PAYLOAD_CHECK_H_
