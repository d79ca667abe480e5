// The application catalogue the package service answers with.

#include <cstdint>
#include <string>
#include <string_view>

#include "download/bootstrap/bootstrap_catalogue.h"
#include "fuzz/fuzz_support.h"

// The parser takes a path, so the input goes through a scratch file that each run overwrites. A
// new application per run keeps one input's results out of the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput(
      "applications.xml", std::string_view(reinterpret_cast<const char*>(data), size));
  ZovApplication application;
  const bootstrap::CatalogueContext context{"osx10-64",
                                            "https://config.example.invalid/manifest.xml"};
  bootstrap::parseApplicationsXml(application, path, context);
  return 0;
}
