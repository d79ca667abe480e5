#ifndef TOOLS_HDIUTIL_IMAGE_ATTACHMENTS_H_
#define TOOLS_HDIUTIL_IMAGE_ATTACHMENTS_H_

#include <string>

#include "platform/bundle/plist_value.h"

namespace hdiutil {

// Where the tool keeps its state below the platform settings' system root: the registry of
// attached images and the folder of default mount points (the platform's "/Volumes").
struct ToolFolders {
  std::string registry;
  std::string volumes;
};
ToolFolders FoldersUnder(const std::string& systemRoot);

// Attaches the image: checks its trailer and property list, refuses an image the caller has
// attached already and a mount folder that is not empty or already in use, extracts the data
// fork into the mount folder (an empty `mountFolder` picks a free one in the volumes folder),
// takes the write bits off and records the attachment. `mountPoint` is where it went.
bool AttachImage(const ToolFolders& folders, const std::string& imagePath,
                 const std::string& mountFolder, std::string& mountPoint, std::string& error);

// Deletes the tree of a mount point the caller attached and forgets it. Any other path is
// refused and left alone.
bool DetachImage(const ToolFolders& folders, const std::string& mountPoint, std::string& error);

// Every attachment in the shape of the platform tool's "info -plist" output.
platform::PlistValue AttachmentsPropertyList(const ToolFolders& folders);

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_IMAGE_ATTACHMENTS_H_
