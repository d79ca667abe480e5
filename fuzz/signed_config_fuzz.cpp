// The installed suite's signed configuration file pair: the signature file (its size and the
// RSA signature that recovers the digest) and the configuration whose properties a verified
// pair hands over. The input is the signature file, a NUL, then the configuration. The key is a
// fixed test key, whose private half signed one seed so the properties are reached too.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "installer/config/config_xml.h"
#include "installer/config/signed_config_file.h"
#include "installer/config/signed_config_key.h"

namespace {

constexpr char kModulus[] =
    "B4010F99AE87FC90A526C57E3DBB9893E02BD7C1C43540F41A2863E7CC702674"
    "D2FD1711ED52DCFC2DFD591B942E1675B6192CA4B6A25A421CBE99794E26B396"
    "3BA93A56C8768F5F9CB0250CD26981D3033EDA6160EFFFF140482DC6A79CF039"
    "85BE4B05C426B8424A7B44B107671C841025FEE29D01825C0200AAE15A054E69";
constexpr char kExponent[] = "11";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  const size_t split = std::min(rest.find('\0'), rest.size());
  const std::string folder = fuzz::FreshFolder("suite");
  std::filesystem::create_directory(folder);
  fuzz::WriteInput("suite/Q3Config.sig", rest.substr(0, split));
  fuzz::WriteInput("suite/Q3Config.xml", rest.substr(std::min(split + 1, rest.size())));
  static const ConfigFileKey key = ConfigFileKeyFromHex(kModulus, kExponent);
  ConfigXml config;
  SignedConfigFile(key).applySignedConfiguration(config, folder);
  return 0;
}
