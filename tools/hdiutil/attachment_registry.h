#ifndef TOOLS_HDIUTIL_ATTACHMENT_REGISTRY_H_
#define TOOLS_HDIUTIL_ATTACHMENT_REGISTRY_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files/scoped_fd.h"

namespace hdiutil {

struct Attachment {
  std::string imagePath;
  std::string mountPoint;
  uid_t owner = 0;
};

// The record of attached images: one property list per user ("<uid>.plist") beside that user's
// lock file ("<uid>.lock"). Root's pair lives in the registry folder itself, which only root may
// change; every other user's pair lives in "users/<uid>", a folder that only that user may
// change, inside a "users" folder that everybody may add to but nobody may take others' entries
// from (mode 01777, like /tmp). So no user can plant or hold a file that root's attaches depend
// on. Anybody reads every file whose owner is the user it names, in a folder that nobody else
// may change.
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
  // The registry folder and, for a user other than root, the "users" folder in it.
  bool OpenRegistry(bool create, std::string& error);
  // The folder of the calling user's files.
  bool OpenOwnFolder(std::string& error);
  bool LoadFile(int folderFd, uid_t owner, std::vector<Attachment>& attachments,
                std::string& error);
  std::string OwnFolderPath() const;

  std::string folder_;
  ScopedFd folderFd_;
  ScopedFd usersFd_;
  ScopedFd ownFd_;
  ScopedFd lock_;
};

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_ATTACHMENT_REGISTRY_H_
