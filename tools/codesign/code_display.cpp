/*
 * Describes signed code as "Key=value" lines. DescribeCode loads the signature once, hands that
 * same object to VerifyLoadedCode, and goes on to build lines when the verdict is kValid.
 * Certificates are named through AuthorityName, which prefers the common name and falls back to
 * the printed subject.
 */
#include "tools/codesign/code_display.h"

#include <openssl/err.h>

#include <filesystem>

#include "tools/codesign/bundle_manifest.h"

namespace codesign {

std::string AuthorityName(X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  // Starting at -1 makes the search begin with the first entry, so a subject with several common
  // names is shown by its first.
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the UTF-8 copy, which has to be released with OPENSSL_free once the string
    // is built.
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    if (length >= 0) {
      std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
      OPENSSL_free(utf8);
      return name;
    }
    // Drops the failed conversion from OpenSSL's error queue, so that it is not taken for a later
    // call's error.
    ERR_clear_error();
  }
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || X509_NAME_print_ex(out.get(), subject, 0, XN_FLAG_RFC2253) < 0) return "";
  const char* data = nullptr;
  // The bytes still belong to the BIO, so they are copied into the result before `out` goes.
  const long length = BIO_get_mem_data(out.get(), &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length)) : "";
}

CodeDescription DescribeCode(const std::string& path, int verbosity, const TrustAnchors& anchors) {
  CodeDescription description;
  // The names shown come from the very signature that was judged: a file swapped after a
  // separate check cannot lend its signer to another file's verdict.
  const CodeSignature code = LoadCodeSignature(path);
  description.verdict = VerifyLoadedCode(path, code, anchors).verdict;
  if (description.verdict != CodeVerdict::kValid) return description;
  Manifest sealed;
  // The result needs no test: a bundle gets kValid only after this same content was parsed in
  // VerifyLoadedCode.
  if (code.bundle) ParseManifest(code.signedFile.content, sealed);
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  std::vector<std::string>& lines = description.lines;
  lines.push_back("Executable=" + absolute.string());
  if (verbosity >= 1) {
    lines.push_back("Identifier=" + absolute.filename().string());
    lines.push_back(std::string("Format=") + (code.bundle ? "bundle" : "generic"));
    lines.push_back("Signature size=" + std::to_string(code.signedFile.signature.size()));
  }
  if (verbosity >= 2) {
    for (X509* certificate :
         ChainForDisplay(code.signature->signer(), code.signature->certificates(), anchors)) {
      lines.push_back("Authority=" + AuthorityName(certificate));
    }
    lines.push_back(code.bundle ? "Sealed Resources files=" + std::to_string(sealed.size())
                                : "Sealed Resources=none");
  }
  return description;
}

}  // namespace codesign
