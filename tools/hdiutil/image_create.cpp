/*
 * Builds a disk image in two steps: the source folder is zipped into a scratch folder, then the
 * image is written from that zip and a property list that may carry one Base64 text.
 */
#include "tools/hdiutil/image_create.h"

#include <stdlib.h>


#include "foundation/archive/disk_image_format.h"
#include "foundation/text/string_utils.h"
#include "platform/files/file_io.h"
#include "tools/hdiutil/folder_zip.h"
#include "tools/hdiutil/mount_tree.h"

namespace hdiutil {
namespace {

// 1 << 20 is 1048576 bytes, which also keeps the size well within the int32_t the encoder takes.
constexpr size_t kMaxProductDetailsSize = 1 << 20;

bool ReadProductDetails(const std::string& path, std::string& base64, std::string& error) {
  std::string bytes;
  const platform::FileReadStatus status =
      platform::ReadWholeFile(path, {kMaxProductDetailsSize, true}, bytes);
  // A file that is too large passes this test on purpose, to get the more exact message below.
  if (status != platform::FileReadStatus::kOk && status != platform::FileReadStatus::kTooLarge) {
    error = path + ": cannot be read";
    return false;
  }
  if (bytes.empty() || status == platform::FileReadStatus::kTooLarge) {
    error = path + ": empty or too large";
    return false;
  }
  return StringUtils::utilEncodeDataInBase64(bytes.data(), static_cast<int32_t>(bytes.size()),
                                             base64);
}

}  // namespace

bool CreateImage(const std::string& sourceFolder, const std::string& productDetailsPath,
                 const std::string& imagePath, std::string& error) {
  platform::PlistValue properties;
  // Read before the scratch folder is made, so a failure here leaves nothing to remove.
  if (!productDetailsPath.empty()) {
    std::string base64;
    if (!ReadProductDetails(productDetailsPath, base64, error)) return false;
    properties.set("ProductDetails", platform::PlistValue::String(std::move(base64)));
  }
  std::string scratch = "/tmp/zov-hdiutil-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    error = "no temporary folder";
    return false;
  }
  const std::string zipPath = scratch + "/data.zip";
  // The result is kept instead of returned at once, so that the scratch folder is deleted after a
  // failure too. The image is written only when the zip succeeded.
  const bool made = ZipFolder(sourceFolder, zipPath, error) &&
                    WriteDiskImage(imagePath, zipPath, properties, error);
  DeleteTree(scratch);
  return made;
}

}  // namespace hdiutil
