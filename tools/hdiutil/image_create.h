#ifndef TOOLS_HDIUTIL_IMAGE_CREATE_H_
#define TOOLS_HDIUTIL_IMAGE_CREATE_H_

#include <string>

namespace hdiutil {

// Makes an image at `imagePath` whose volume holds what is inside `sourceFolder`. With a
// `productDetailsPath`, that file's bytes go Base64-encoded under "ProductDetails" of the
// image's property list, where an installer started from the image finds its payload.
bool CreateImage(const std::string& sourceFolder, const std::string& productDetailsPath,
                 const std::string& imagePath, std::string& error);

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_IMAGE_CREATE_H_
