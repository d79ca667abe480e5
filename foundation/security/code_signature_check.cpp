/*
 * Asks the platform's code-signing tool about a file, turns the lines it prints into a signer
 * chain, and compares the organisation in the chain's first name with the accepted ones.
 * GetCANameChain runs the tool twice through RunCodesignQuery, once for a verdict and once for the
 * names, and the caller's chain changes only when both runs succeed. IsTrustedOrganizationChain
 * judges the text of a chain and nothing else, so its answer says something about a file only if
 * that chain was read from the file.
 */
#include "foundation/security/code_signature_check.h"

#include <sys/stat.h>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_checks.h"
#include "foundation/threads/process_utils.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr char kChainSeparator[] = "{|}";
constexpr char kAuthorityPrefix[] = "Authority=";
constexpr char kRequirementSatisfied[] = "explicit requirement satisfied";
// What the tool prints beyond this is read and dropped; the lines we look for come first.
constexpr size_t kMaxToolOutput = 4 << 20;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = text_checks::LineBreakLengthAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  // The text after the last break counts as a line, even when empty, so output without a final
  // break loses nothing.
  lines.push_back(text.substr(start));
  return lines;
}

// Lower-cased, without "," and "." and without surrounding blanks.
std::string NormalisedOrganisation(const std::string& name) {
  std::string text = ToLowerCase(name);
  ReplaceAllOccurrences(text, ",", "");
  ReplaceAllOccurrences(text, ".", "");
  const size_t first = text.find_first_not_of(' ');
  // A name of nothing but blanks, commas and dots ends up empty, which IsTrustedOrganizationChain
  // refuses before it compares.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "Developer ID Application: Zelvo Orvane, Inc. (ABCDE12345)" gives "Zelvo Orvane, Inc.".
std::string OrganisationOfSigner(const std::string& signerName) {
  std::string organisation = signerName;
  const size_t kindEnd = organisation.find(": ");
  if (kindEnd != std::string::npos) organisation.erase(0, kindEnd + 2);
  // Searched from the end, so brackets inside the organisation stay: "A (B) Ltd (X)" gives "A (B)
  // Ltd".
  const size_t teamStart = organisation.rfind(" (");
  if (teamStart != std::string::npos && !organisation.empty() && organisation.back() == ')') {
    organisation.erase(teamStart);
  }
  return organisation;
}

// The tool's own process sees none of our settings, so it is told where the anchors are.
std::vector<std::string> WithTrustAnchors(std::vector<std::string> arguments,
                                          const std::string& path) {
  const std::string& anchors = platform::GetPlatformSettings().trustAnchorFolder;
  if (!anchors.empty()) arguments.push_back("--trust-anchors=" + anchors);
  // A path that starts with "-" stays a path.
  arguments.push_back("--");
  arguments.push_back(path);
  return arguments;
}

}  // namespace

bool RunCodesignQuery(const std::vector<std::string>& arguments, const std::string& searchText,
                      std::string& result) {
  const auto& tools = platform::GetPlatformSettings().toolPaths;
  const auto tool = tools.find("codesign");
  struct stat status {};
  if (tool == tools.end() || tool->second.empty() || stat(tool->second.c_str(), &status) != 0 ||
      S_ISDIR(status.st_mode)) {
    return false;
  }
  std::string output;
  // Stays -1 unless the run sets it, so a run that yields no status cannot count as success.
  int exitStatus = -1;
  if (ProcessUtils::RunAndCaptureOutput(tool->second, arguments, output, exitStatus, kMaxToolOutput,
                                        ProcessUtils::CapturedStreams::kOutputAndErrors) ==
      ProcessUtils::CaptureResult::kNotStarted) {
    return false;
  }
  for (const std::string& line : SplitLines(output)) {
    // Only at the start: a file name elsewhere on the line must not pass for the tool's word.
    if (searchText.empty() || line.compare(0, searchText.size(), searchText) != 0) continue;
    if (!result.empty()) result += kChainSeparator;
    result += line.substr(searchText.size());
  }
  return exitStatus == 0;
}

void GetCANameChain(const std::string& path, std::string& chain) {
  struct stat status {};
  // Output is read line by line and verdict lines begin with the path, so a line break in the path
  // would split such a line and let its second half pass for a line of its own.
  if (path.empty() || text_checks::HoldsLineBreak(path) || stat(path.c_str(), &status) != 0) return;
  std::string verdict;
  // Searching for the path itself leaves what the tool says after it, for example ": valid on
  // disk{|}: explicit requirement satisfied".
  if (!RunCodesignQuery(WithTrustAnchors({"--verbose", "--verify", "-R=anchor trusted"}, path),
                        path, verdict) ||
      verdict.empty()) {
    return;
  }
  if (ToLowerCase(verdict).find(kRequirementSatisfied) == std::string::npos) return;
  // RunCodesignQuery may append names and still return false, so it works on a copy and a failed
  // listing leaves the caller's chain as it was.
  std::string extended = chain;
  if (RunCodesignQuery(WithTrustAnchors({"-dvv"}, path), kAuthorityPrefix, extended)) {
    chain = std::move(extended);
  }
}

bool IsCANameChainEmpty(const std::string& path, std::string& chain) {
  chain.clear();
  GetCANameChain(path, chain);
  return chain.empty();
}

bool IsTrustedOrganizationChain(const std::string& chain) {
  // For a chain of one name find gives npos, and substr then takes the whole text.
  const std::string signer = chain.substr(0, chain.find(kChainSeparator));
  const std::string organisation = NormalisedOrganisation(OrganisationOfSigner(signer));
  // Without this, an accepted entry that normalises to nothing would match a signer without an
  // organisation.
  if (organisation.empty()) return false;
  for (const std::string& accepted : platform::GetPlatformSettings().acceptedSignerOrganisations) {
    if (NormalisedOrganisation(accepted) == organisation) return true;
  }
  return false;
}
