// The download manifest of a package: its version and the asset it lists.

#include <cstdint>
#include <string>

#include "download/pdm/manifest.h"
#include "download/pdm/pdm_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::PackageDownloadManager::PdmInstance instance;
  instance.initData.assetBaseUrl = "https://cdn.example.invalid/packages/";
  instance.manifestXml.assign(reinterpret_cast<const char*>(data), size);
  zelvo::PackageDownloadManager::parseDownloadManifest(instance, false);
  return 0;
}
