#ifndef INSTALLER_CONFIG_PRODUCT_INFO_XML_H_
#define INSTALLER_CONFIG_PRODUCT_INFO_XML_H_

#include <string>
#include <vector>

class ConfigXml;

// What the rest of the run knows when productInfo.xml is written.
struct ProductInfoFacts {
  bool translationModeEnabled = false;         // the catalogue's latest version asks for it
  std::vector<std::string> referenceProducts;  // the feature data's reference product list
  bool launchZdsState = false;                 // the workflow is in LAUNCH_ZDS
  bool launchOvdState = false;                 // the workflow is in LAUNCH_OVD
  bool productInfoHandedOver = false;          // the desktop service already has the file
};

// productInfo.xml: the product to install and the analytics context of this install, for the
// desktop service. The file lies in the shared temporary folder, so it is written to a new
// temporary file and renamed over the path (a planted link is replaced, never followed), then
// made 0644 and given to the console user through a descriptor opened without following links.
// Logs through the installer log entry as "ConfigXml".
class ProductInfoXml {
 public:
  static bool write(ConfigXml& config, const std::string& path, bool includeActionList,
                    bool includeProduct, const ProductInfoFacts& facts);
};

#endif  // INSTALLER_CONFIG_PRODUCT_INFO_XML_H_
