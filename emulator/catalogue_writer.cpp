/*
 * Builds the application catalogue of a served folder from the manifest of a package below it. The
 * package folder is checked first, then the zip path and size are taken from the manifest, and the
 * finished text is compared with a catalogue already there before anything is written. Failures
 * return false with a message in `error`. An identical catalogue counts as success, so running it
 * again with the same input changes nothing.
 */
#include "emulator/catalogue_writer.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "emulator/package_service.h"
#include "emulator/web_text.h"
#include "foundation/text/plain_xml.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;

// Nullopt means the file could not be opened; an empty file gives an empty string instead.
std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A relative path of plain names, so the package cannot lie outside the served folder.
bool IsPlainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  // Iterating a path yields its components, so "a/../b" is caught by its middle part, while a name
  // such as "a..b" passes.
  for (const fs::path& part : fs::path(path)) {
    if (part == "." || part == ".." || part.empty()) return false;
  }
  return true;
}

}  // namespace

bool WriteApplicationCatalogue(const CatalogueSource& source, std::string& error) {
  // Trailing slashes go first, so "pkg/" and "pkg" give the same manifest URL. A folder of slashes
  // alone ends up empty and is refused below.
  std::string folder = source.packageFolder;
  while (folder.ends_with('/')) folder.pop_back();
  if (!IsPlainRelativePath(folder)) {
    error = "the package folder must be a path below the served folder, not " + source.packageFolder;
    return false;
  }
  const fs::path manifestPath = fs::path(source.rootFolder) / folder / "manifest.xml";
  const std::optional<std::string> manifest = ReadWhole(manifestPath);
  if (!manifest) {
    error = "cannot read " + manifestPath.string() + " (write the package with zov-make-package)";
    return false;
  }
  // The manifest is one zov-make-package wrote.
  const std::string zip = plain_xml::FirstElementText(*manifest, "asset_rel_path");
  const std::string sizeText = plain_xml::FirstElementText(*manifest, "asset_size");
  uint64_t size = 0;
  // from_chars reports overflow and accepts neither a sign nor leading space here; comparing `end`
  // with the end of the text also refuses "12kb", where reading stops at "k".
  const auto [end, failure] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  if (!zip.starts_with("/") || !zip.ends_with(".zip") || zip.size() <= 5 || sizeText.empty() ||
      failure != std::errc() || end != sizeText.data() + sizeText.size()) {
    error = manifestPath.string() + " does not name a zip asset with its size";
    return false;
  }
  // Drops the leading slash and ".zip", five characters together: "/app.zip" has 8, so 3 are left
  // for "app". The check above guarantees at least one.
  const std::string name = zip.substr(1, zip.size() - 5);
  // `sizeText` goes in unescaped because the check above lets only digits through.
  const std::string catalogue =
      std::string("<applications><cdn><secure>") + kBaseUrlPlaceholder +
      "</secure></cdn><application><name>OVWUR</name><packageSets><packageSet><packages>"
      "<package><name>" + XmlEscape(name) + "</name><version>" + XmlEscape(source.packageVersion) +
      "</version><manifestUrl>/" + XmlEscape(folder) + "/manifest.xml</manifestUrl><assetSize>" +
      sizeText + "</assetSize></package></packages></packageSet></packageSets></application>"
      "<application><name>Orvane</name><version>" + XmlEscape(source.applicationVersion) +
      "</version><platform>osx10</platform></application></applications>\n";

  const fs::path target = fs::path(source.rootFolder) / kCatalogueFileName;
  if (const std::optional<std::string> existing = ReadWhole(target)) {
    if (*existing == catalogue) return true;
    error = target.string() + " exists with other content; remove it to have it written";
    return false;
  }
  // Written whole under another name first, so a server never reads half a catalogue.
  const fs::path temporary = target.string() + ".tmp";
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << catalogue;
    // Flushed before the state is read, since a full disk may show only when the buffered text is
    // written out.
    written = static_cast<bool>(out.flush());
  }
  std::error_code code;
  if (written) fs::rename(temporary, target, code);
  if (!written || code) {
    // Removal is best effort: its own result lands in `code`, which nothing reads afterwards.
    fs::remove(temporary, code);
    error = "cannot write " + target.string();
    return false;
  }
  return true;
}

}  // namespace emulator
