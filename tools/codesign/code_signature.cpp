/*
 * Signs files and bundles and judges their signatures. Both kinds come down to one signed file:
 * the file itself, or the manifest inside the bundle. Signing a bundle therefore writes the
 * manifest first and then signs it through SignOpenFile, as for a single file. Checking runs in
 * two stages: LoadCodeSignature reads and parses, then VerifyLoadedCode tests digest, signer and,
 * for a bundle, the entries on disk, stopping at the first stage that fails.
 */
#include "tools/codesign/code_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/scoped_fd.h"
#include "tools/codesign/bundle_manifest.h"

namespace codesign {
namespace {

// For a bundle the file looked up is the manifest, so kNotFound there means an existing bundle
// without a signature, not a missing path. A signature that is present but malformed counts as
// modified, not as unsigned.
CodeVerdict VerdictOf(SignedFileStatus status, bool bundle) {
  switch (status) {
    case SignedFileStatus::kOk:
      return CodeVerdict::kValid;
    case SignedFileStatus::kNotFound:
      return bundle ? CodeVerdict::kUnsigned : CodeVerdict::kNotFound;
    case SignedFileStatus::kNotRegular:
    case SignedFileStatus::kUnsigned:
      return CodeVerdict::kUnsigned;
    case SignedFileStatus::kMalformed:
      return CodeVerdict::kModified;
    case SignedFileStatus::kReadError:
      break;
  }
  return CodeVerdict::kReadError;
}

// A value that matches no case ends as kNotTrusted, so an unexpected result cannot turn into
// kValid.
CodeVerdict VerdictOf(TrustVerdict trust) {
  switch (trust) {
    case TrustVerdict::kTrusted:
      return CodeVerdict::kValid;
    case TrustVerdict::kExpired:
      return CodeVerdict::kExpired;
    case TrustVerdict::kNotYetValid:
      return CodeVerdict::kNotYetValid;
    case TrustVerdict::kWrongUsage:
      return CodeVerdict::kWrongUsage;
    case TrustVerdict::kNotTrusted:
      break;
  }
  return CodeVerdict::kNotTrusted;
}

// Follows links, so a link to a folder counts as a folder; callers that must rule that out also
// ask IsLink.
bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The same contentLength bounds the digest and tells WriteSignature where the content ends, so an
// earlier signature is neither signed along nor kept. The descriptor must be open for reading and
// writing.
bool SignOpenFile(int fd, const SigningIdentity& identity, std::string& error) {
  uint64_t contentLength = 0;
  Sha256Digest digest{};
  if (!ContentLengthOf(fd, contentLength) || !DigestFileContent(fd, contentLength, digest)) {
    error = "cannot be read";
    return false;
  }
  const std::vector<unsigned char> signature = CreateSignature(digest, identity);
  if (signature.empty()) {
    error = "the signature could not be made";
    return false;
  }
  if (!WriteSignature(fd, contentLength, signature)) {
    error = std::string("the signature could not be written: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool SignFile(const std::string& path, const SigningIdentity& identity, std::string& error) {
  // O_NONBLOCK keeps the open from waiting on something like a pipe. The type is then tested on
  // the open descriptor, so the file that was tested is the one that gets signed.
  ScopedFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!fd.IsValid() || fstat(fd.Get(), &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = "not a regular file";
    return false;
  }
  return SignOpenFile(fd.Get(), identity, error);
}

bool SignBundle(const std::string& path, const SigningIdentity& identity, std::string& error) {
  if (!IsFolder(path + "/Contents")) {
    error = "bundle format unrecognized, invalid, or unsuitable";
    return false;
  }
  const std::string folder = path + "/" + kSignatureFolder;
  // A folder left by an earlier signing is fine, but a link in its place is refused: the manifest
  // would otherwise be written wherever the link points.
  if (mkdir(folder.c_str(), 0755) != 0 &&
      (errno != EEXIST || IsLink(folder) || !IsFolder(folder))) {
    error = folder + ": cannot be made";
    return false;
  }
  Manifest manifest;
  if (!BuildManifest(path, manifest, error)) return false;
  // Entries that cannot be sealed stop the signing before the manifest is opened, so an earlier
  // manifest is still intact after this error.
  for (const auto& [entryPath, entry] : manifest) {
    if (entry.kind == "other") {
      error = entryPath + ": only files, folders and links can be sealed";
      return false;
    }
  }
  if (const auto leaving = LinksLeavingBundle(path, manifest); !leaving.empty()) {
    error = leaving.front() + ": a link that leads outside the bundle cannot be sealed";
    return false;
  }
  const std::string text = FormatManifest(manifest);
  const std::string manifestPath = path + "/" + kManifestPath;
  // O_TRUNC removes the old manifest together with its signature, and O_NOFOLLOW makes the open
  // fail if the manifest is a link. Read access is needed because SignOpenFile digests the text
  // through this same descriptor.
  ScopedFd fd(
      open(manifestPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.IsValid() || !WriteFileContent(fd.Get(), text)) {
    error = manifestPath + ": cannot be written";
    return false;
  }
  return SignOpenFile(fd.Get(), identity, error);
}

}  // namespace

CodeSignature LoadCodeSignature(const std::string& path) {
  CodeSignature code;
  std::string signedPath = path;
  if (IsFolder(path)) {
    code.bundle = true;
    if (!IsFolder(path + "/Contents")) {
      code.verdict = CodeVerdict::kBadBundle;
      return code;
    }
    signedPath = path + "/" + kManifestPath;
    // The seal is the manifest file itself, never something a link points at.
    if (IsLink(signedPath)) {
      code.verdict = CodeVerdict::kModified;
      return code;
    }
  }
  code.verdict = VerdictOf(ReadSignedFile(signedPath, code.bundle, code.signedFile), code.bundle);
  if (code.verdict != CodeVerdict::kValid) return code;
  code.signature = ParsedSignature::Parse(code.signedFile.signature);
  if (!code.signature) code.verdict = CodeVerdict::kModified;
  return code;
}

Verification VerifyCode(const std::string& path, const TrustAnchors& anchors) {
  return VerifyLoadedCode(path, LoadCodeSignature(path), anchors);
}

Verification VerifyLoadedCode(const std::string& path, const CodeSignature& code,
                              const TrustAnchors& anchors) {
  Verification result;
  // Must come first: `code.signature` is empty unless loading ended with kValid, and the next step
  // dereferences it.
  if (code.verdict != CodeVerdict::kValid) {
    result.verdict = code.verdict;
    return result;
  }
  if (!code.signature->Covers(code.signedFile.contentDigest)) {
    result.verdict = CodeVerdict::kModified;
    return result;
  }
  result.verdict =
      VerdictOf(EvaluateTrust(code.signature->signer(), code.signature->certificates(), anchors));
  // A single file is settled here. A bundle's signature covers just the manifest text, so its
  // entries still have to be compared with the disk.
  if (result.verdict != CodeVerdict::kValid || !code.bundle) return result;
  Manifest sealed;
  Manifest current;
  std::string error;
  if (!ParseManifest(code.signedFile.content, sealed)) {
    result.verdict = CodeVerdict::kModified;
  } else if (!BuildManifest(path, current, error)) {
    // A bundle whose entries cannot be listed cannot be shown to match its seal; `details` stays
    // empty in this case.
    result.verdict = CodeVerdict::kSealBroken;
  } else {
    result.details = CompareManifests(sealed, current, path);
    // Matching entries can still hold a link out when the seal was made by other means.
    if (result.details.empty()) {
      for (const std::string& link : LinksLeavingBundle(path, current)) {
        result.details.push_back("link leaves the bundle: " + path + "/" + link);
      }
    }
    if (!result.details.empty()) result.verdict = CodeVerdict::kSealBroken;
  }
  return result;
}

// A path that does not exist is no folder either, so it goes to SignFile, where the failed open
// supplies the error text.
bool SignCode(const std::string& path, const SigningIdentity& identity, std::string& error) {
  return IsFolder(path) ? SignBundle(path, identity, error) : SignFile(path, identity, error);
}

}  // namespace codesign
