#ifndef TOOLS_HDIUTIL_ATTACHMENT_REGISTRY_H_
#define TOOLS_HDIUTIL_ATTACHMENT_REGISTRY_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "foundation/files/scoped_fd.h"

namespace hdiutil {

struct Attachment {
  std::string imagePath;
  std::string mountPoint;
  uid_t owner = 0;
};

// The record of attached images: one property list per user ("<uid>.plist") in one folder that
// everybody may add to but nobody may take others' files from (mode 01777, like /tmp). A user
// changes only the own file, under the own lock file ("<uid>.lock"); anybody reads every file
// whose owner is the user it names and that nobody else may write.
class AttachmentRegistry {
 public:
  explicit AttachmentRegistry(std::string folder) : folder_(std::move(folder)) {}

  // Creates the folder when missing and takes the calling user's lock, held until this object
  // is destroyed.
  bool LockOwn(std::string& error);
  // The calling user's attachments; needs LockOwn.
  bool LoadOwn(std::vector<Attachment>& attachments, std::string& error);
  // Replaces the calling user's file; needs LockOwn.
  bool SaveOwn(const std::vector<Attachment>& attachments, std::string& error);
  // Everybody's attachments, by user id; files that fail the checks are skipped. A missing
  // folder holds none.
  std::vector<Attachment> LoadAll();

 private:
  bool OpenFolder(bool create, std::string& error);
  bool LoadFile(uid_t owner, std::vector<Attachment>& attachments, std::string& error);

  std::string folder_;
  ScopedFd folderFd_;
  ScopedFd lock_;
};

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_ATTACHMENT_REGISTRY_H_
