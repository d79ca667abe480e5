/*
 * Builds a complete test package from a folder: a zip, its validation data, a manifest and a
 * catalogue entry. The order matters, because the validation data is computed from the finished
 * zip, and the manifest and the catalogue entry both state the zip's size. A failure ends the work
 * with an error text and leaves the files written so far in place.
 */
#include "download/pdm/tools/package_fixture.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "download/pdm/validator.h"
#include "foundation/xml/xml_parser.h"

namespace pdm_fixture {
namespace {

namespace fs = std::filesystem;

// Closes the zip when WriteZip returns early. The success path closes it by hand, because a
// deleter cannot report a failure.
struct ZipCloser {
  void operator()(void* zip) const { zipClose(zip, nullptr); }
};

bool AddEntry(zipFile zip, const std::string& name, const std::string& data, uint32_t mode) {
  zip_fileinfo info{};
  // A constant time stamp, so an entry does not depend on when the fixture was made.
  info.tmz_date = {0, 0, 12, 1, 0, 2024};
  // The Unix mode belongs in the upper 16 bits: a regular file with mode 0100644 (0x81A4) gives
  // 0x81A40000.
  info.external_fa = static_cast<uLong>(mode) << 16;
  // Version made by: Unix, so readers take the mode from the external attributes.
  if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                              Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 1) != ZIP_OK) {
    return false;
  }
  // Folders and empty files have no data to write; opening and closing the entry is enough for
  // them.
  const bool written =
      data.empty() || zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) ==
                          ZIP_OK;
  // The close comes first in the condition so that the entry is closed even when the write failed.
  return zipCloseFileInZip(zip) == ZIP_OK && written;
}

bool WriteZip(const std::string& sourceFolder, const std::string& zipPath, std::string& error) {
  std::vector<fs::path> entries;
  std::error_code code;
  // The listing is complete before the zip is created, so a new zip placed below the source folder
  // does not try to contain itself. An error while walking ends the loop and is reported after it.
  for (auto it = fs::recursive_directory_iterator(sourceFolder, code);
       !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    entries.push_back(it->path());
  }
  if (code) {
    error = "cannot read " + sourceFolder + ": " + code.message();
    return false;
  }
  // Directory order is unspecified. Sorting makes the entry order repeatable and puts a folder
  // before its contents.
  std::sort(entries.begin(), entries.end());
  std::unique_ptr<void, ZipCloser> zip(zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE));
  if (!zip) {
    error = "cannot create " + zipPath;
    return false;
  }
  for (const fs::path& path : entries) {
    struct stat info {};
    // lstat describes a symbolic link itself and not its target, so links match neither branch
    // below and are left out of the zip.
    if (lstat(path.c_str(), &info) != 0) continue;
    std::string name = fs::relative(path, sourceFolder).generic_string();
    std::string data;
    if (S_ISDIR(info.st_mode)) {
      // A trailing slash is what marks a zip entry as a folder.
      name += "/";
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      continue;
    }
    if (!AddEntry(zip.get(), name, data, info.st_mode)) {
      error = "cannot add " + name + " to " + zipPath;
      return false;
    }
  }
  // release() keeps the deleter from closing the zip a second time. The result counts, because
  // closing writes the zip's central directory, without which the file cannot be read.
  if (zipClose(zip.release(), nullptr) != ZIP_OK) {
    error = "cannot finish " + zipPath;
    return false;
  }
  return true;
}

// Describes a single asset. Both paths start with "/" and are relative, so "package.zip" becomes
// "/package.zip". The actions element is left out entirely when no extraction is wanted.
std::string ManifestXml(const PackageFixtureOptions& options, const std::string& zipName,
                        const std::string& validationName, uint64_t size) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  XMLNodeRef list = nullptr;
  XMLNodeRef asset = nullptr;
  parser.initWithXMLString("<manifest/>");
  parser.getRootNode(root);
  parser.addChildToNode("version", "1.0", root);
  parser.addChildToNode("asset_list", "", root, list);
  parser.addChildToNode("asset", "", list, asset);
  parser.addChildToNode("asset_type", "ZIP", asset);
  parser.addChildToNode("sequence_no", std::to_string(options.sequenceNumber), asset);
  parser.addChildToNode("asset_rel_path", "/" + zipName, asset);
  parser.addChildToNode("validation_data_rel_url", "/" + validationName, asset);
  parser.addChildToNode("asset_size", std::to_string(size), asset);
  if (options.extractAction) {
    XMLNodeRef actions = nullptr;
    XMLNodeRef action = nullptr;
    parser.addChildToNode("actions", "", asset, actions);
    parser.addChildToNode("action", "", actions, action);
    parser.addChildToNode("sequence_no", "1", action);
    parser.addChildToNode("name", "extract", action);
  }
  std::string text;
  parser.getXMLString(text);
  return text;
}

std::string CatalogueEntry(const PackageFixtureOptions& options, uint64_t size) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  parser.initWithXMLString("<package/>");
  parser.getRootNode(root);
  parser.addChildToNode("name", options.name, root);
  parser.addChildToNode("version", options.version, root);
  // With urlPath "/packages/wur" this gives "/packages/wur/manifest.xml"; the path must not end in
  // a slash, or the result has two.
  parser.addChildToNode("manifestUrl", options.urlPath + "/manifest.xml", root);
  parser.addChildToNode("assetSize", std::to_string(size), root);
  std::string text;
  parser.getNodeXMLStringOfNode(root, text);
  return text;
}

}  // namespace

bool WritePackageFixture(const std::string& sourceFolder, const std::string& outputFolder,
                         const PackageFixtureOptions& options, PackageFixture& fixture,
                         std::string& error) {
  std::error_code code;
  fs::create_directories(outputFolder, code);
  const std::string zipName = options.name + ".zip";
  const std::string validationName = options.name + ".xml";
  fixture.packagePath = outputFolder + "/" + zipName;
  fixture.validationPath = outputFolder + "/" + validationName;
  fixture.manifestPath = outputFolder + "/manifest.xml";
  fs::remove(fixture.packagePath, code);
  if (!WriteZip(sourceFolder, fixture.packagePath, error)) return false;
  fixture.packageSize = fs::file_size(fixture.packagePath, code);
  if (code) {
    error = "cannot read the size of " + fixture.packagePath;
    return false;
  }
  zelvo::PackageDownloadManager::MD5Validator validator;
  if (!validator.generateValidationInfo(fixture.packagePath, fixture.validationPath,
                                        options.segmentSize)) {
    error = "cannot write " + fixture.validationPath;
    return false;
  }
  fixture.manifestXml = ManifestXml(options, zipName, validationName, fixture.packageSize);
  std::ofstream manifest(fixture.manifestPath, std::ios::binary | std::ios::trunc);
  manifest << fixture.manifestXml;
  // The flush pushes buffered text to the file, so a failed write shows up here as well as a
  // failed open.
  if (!manifest.flush()) {
    error = "cannot write " + fixture.manifestPath;
    return false;
  }
  fixture.catalogueEntry = CatalogueEntry(options, fixture.packageSize);
  return true;
}

}  // namespace pdm_fixture
