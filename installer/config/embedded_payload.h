#ifndef INSTALLER_CONFIG_EMBEDDED_PAYLOAD_H_
#define INSTALLER_CONFIG_EMBEDDED_PAYLOAD_H_

#include <string>

#include "foundation/system/os_facts.h"

// How reading the payload text out of an image file ended.
enum class ImagePayloadResult { kFound, kCannotOpen, kNotFound };

// The text between the first "<string>" after "<key>ProductDetails</key>" and the next
// "</string>" in the property list that the image's trailer points to. The trailer's offset and
// length are checked against the file and the list is capped, so a damaged image yields
// kNotFound and never a read outside the file.
ImagePayloadResult ReadImagePayload(const std::string& imagePath, std::string& payload);

// Where the installer looks for the image it was started from.
struct EmbeddedPayloadSources {
  std::string bundlePath;     // the main bundle
  std::string volumesFolder;  // the platform's "/Volumes", below the system root
  OSVersion osVersion;
};

// The embedded payload of the disk image the installer runs from: a Base64 JSON text under
// "ProductDetails" of the image's property list. The attached images and their mount points
// come from the disk-image tool's "info -plist" output. Logs through the installer log entry as
// "ApplicationContext".
// Thread safety: no state but the sources; one thread at a time.
class EmbeddedPayload {
 public:
  // Sources from the running bundle, the platform settings and the host.
  EmbeddedPayload();
  explicit EmbeddedPayload(EmbeddedPayloadSources sources);

  // Finds the attached image whose volume holds this installer; `sourcePath` (the elevated
  // child's option) names the folder that holds the bundle instead of the bundle's own.
  bool getSelfDmgPath(const std::string& sourcePath, std::string& imagePath,
                      std::string& mountPoint);
  // The payload's Base64 text; `imagePath` and `mountPoint` as getSelfDmgPath leaves them.
  bool readEmbeddedPayload(const std::string& sourcePath, std::string& imagePath,
                           std::string& mountPoint, std::string& payload);
  // The payload decoded; false when it is missing or is not Base64.
  bool getEmbeddedData(const std::string& sourcePath, std::string& imagePath,
                       std::string& mountPoint, std::string& data);

 private:
  // The image and volume holding `appPath` in the tool's output; false when none does.
  bool findImageOfApplication(const std::string& appPath, bool compareContents,
                              std::string& imagePath, std::string& mountPoint);
  static constexpr char kLogCategory[] = "ApplicationContext";

  EmbeddedPayloadSources sources_;
};

#endif  // INSTALLER_CONFIG_EMBEDDED_PAYLOAD_H_
