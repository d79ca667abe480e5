/*
 * Runs the command line: parses the arguments, picks display, signing or verification, and returns
 * an exit status. Each action works through the paths in order; a failing path is reported and
 * sets the failure status, but the paths after it are still handled. Reports go through Report,
 * which keeps text from outside on one line.
 */
#include "tools/codesign/codesign_command.h"

#include "foundation/text/text_checks.h"
#include "platform/settings/platform_settings.h"
#include "tools/codesign/code_display.h"
#include "tools/codesign/code_signature.h"
#include "tools/codesign/codesign_options.h"
#include "tools/codesign/trust_anchors.h"

namespace codesign {
namespace {

// Contains line breaks of its own, so it has to be written directly and not through Report.
constexpr char kUsage[] =
    "Usage: zov-codesign [--verify] [-v...] [--verbose[=N]] [-R=anchor trusted] "
    "[--trust-anchors=FOLDER] [--] path...\n"
    "       zov-codesign -d [-v...] [--trust-anchors=FOLDER] [--] path...\n"
    "       zov-codesign sign --cert leaf.pem --key leaf.key [--chain chain.pem] [--] path...";

// Every report is one line: a line break inside a path or a certificate name is shown as "?",
// so that no name can add lines a reader would trust.
std::string OneLine(const std::string& text) {
  std::string line;
  for (size_t i = 0; i < text.size();) {
    // The length is in bytes, and zero means no break at `i`. A two-byte break at index 1 of a
    // four-byte text gives one "?" and moves on to index 3, so the result has three characters.
    const size_t breakLength = text_checks::LineBreakLengthAt(text, i);
    if (breakLength > 0) {
      line += '?';
      i += breakLength;
    } else {
      line += text[i++];
    }
  }
  return line;
}

void Report(std::ostream& out, const std::string& text) { out << OneLine(text) << '\n'; }

// The platform tool's text for a failed check.
const char* FailureText(CodeVerdict verdict) {
  switch (verdict) {
    case CodeVerdict::kValid:
      return "valid on disk";
    case CodeVerdict::kNotFound:
      return "No such file or directory";
    case CodeVerdict::kUnsigned:
      return "code object is not signed at all";
    case CodeVerdict::kModified:
      return "invalid signature (code or signature have been modified)";
    case CodeVerdict::kSealBroken:
      return "a sealed resource is missing or invalid";
    case CodeVerdict::kBadBundle:
      return "bundle format unrecognized, invalid, or unsuitable";
    case CodeVerdict::kReadError:
      return "the code could not be read";
    case CodeVerdict::kNotTrusted:
      return "CSSMERR_TP_NOT_TRUSTED";
    case CodeVerdict::kExpired:
      return "CSSMERR_TP_CERT_EXPIRED";
    case CodeVerdict::kNotYetValid:
      return "CSSMERR_TP_CERT_NOT_VALID_YET";
    case CodeVerdict::kWrongUsage:
      return "CSSMERR_APPLETP_INVALID_EXTENDED_KEY_USAGE";
  }
  // Every enumerator returns above, so this is reached just by a value outside the enumeration.
  return "unknown failure";
}

// A folder set in the options wins; the platform settings count when the option holds no value.
TrustAnchors LoadAnchors(const CodesignOptions& options) {
  return TrustAnchors::Load(
      options.trustAnchorFolder.value_or(platform::GetPlatformSettings().trustAnchorFolder));
}

int Verify(const CodesignOptions& options, std::ostream& out) {
  const TrustAnchors anchors = LoadAnchors(options);
  // Once set to failure it is never set back, so a valid last path cannot hide an earlier failure.
  int status = kExitSuccess;
  for (const std::string& path : options.paths) {
    const Verification result = VerifyCode(path, anchors);
    if (result.verdict != CodeVerdict::kValid) {
      Report(out, path + ": " + FailureText(result.verdict));
      for (const std::string& detail : result.details) Report(out, detail);
      // Anchors that were not used show up merely as kNotTrusted, which looks like a fault of the
      // signer. The extra line gives the real cause, and other verdicts do without it.
      if (result.verdict == CodeVerdict::kNotTrusted && !anchors.problem().empty()) {
        Report(out, "zov-codesign: trust anchors not used: " + anchors.problem());
      }
      status = kExitFailure;
      continue;
    }
    // Without -v a valid path prints nothing, and the exit status alone tells the result.
    if (options.verbosity < 1) continue;
    Report(out, path + ": valid on disk");
    Report(out, path + ": satisfies its Designated Requirement");
    // Needs no check of its own: kValid already means that the signer chains to a trusted anchor.
    if (options.anchorTrustedRequirement) Report(out, path + ": explicit requirement satisfied");
  }
  return status;
}

int Display(const CodesignOptions& options, std::ostream& out) {
  const TrustAnchors anchors = LoadAnchors(options);
  int status = kExitSuccess;
  for (const std::string& path : options.paths) {
    const CodeDescription description = DescribeCode(path, options.verbosity, anchors);
    // Code that fails verification gets its verdict in place of a description, so names from a
    // refused signature are not shown.
    if (description.verdict != CodeVerdict::kValid) {
      Report(out, path + ": " + FailureText(description.verdict));
      status = kExitFailure;
      continue;
    }
    for (const std::string& line : description.lines) Report(out, line);
  }
  return status;
}

int Sign(const CodesignOptions& options, std::ostream& out) {
  SigningIdentity identity;
  std::string error;
  // Loaded once for all paths and before any is opened, so a bad key or certificate leaves every
  // file as it was.
  if (!LoadSigningIdentity(options.certificate, options.key, options.chain, identity, error)) {
    Report(out, "zov-codesign: " + error);
    return kExitFailure;
  }
  int status = kExitSuccess;
  for (const std::string& path : options.paths) {
    if (!SignCode(path, identity, error)) {
      Report(out, path + ": " + error);
      status = kExitFailure;
    }
  }
  return status;
}

}  // namespace

int RunCodesignCommand(const std::vector<std::string>& arguments, std::ostream& out) {
  CodesignOptions options;
  std::string error;
  if (!ParseCodesignOptions(arguments, options, error)) {
    Report(out, "zov-codesign: " + error);
    // Follows the specific error, so the reader sees both what was wrong and the accepted forms.
    out << kUsage << '\n';
    return kExitUsage;
  }
  switch (options.action) {
    case CodesignAction::kDisplay:
      return Display(options, out);
    case CodesignAction::kSign:
      return Sign(options, out);
    case CodesignAction::kVerify:
      break;
  }
  return Verify(options, out);
}

}  // namespace codesign
