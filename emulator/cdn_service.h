#ifndef EMULATOR_CDN_SERVICE_H_
#define EMULATOR_CDN_SERVICE_H_

#include "emulator/root_folder.h"
#include "emulator/service.h"

namespace emulator {

// The content-delivery network: manifests, validation data and assets, straight from a folder.
// GET and HEAD; one byte range per request ("206" with "Content-Range", "416" past the end;
// "If-Range" with another ETag gets the whole file); strong ETags that change with the file's
// size and modification time. Paths that are not clean or lead outside the folder get 404.
class CdnService : public Service {
 public:
  explicit CdnService(RootFolder root) : root_(std::move(root)) {}

  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  RootFolder root_;
};

// "application/xml" for ".xml" files, "application/octet-stream" for all others.
std::string ContentTypeOf(const std::string& path);

}  // namespace emulator

#endif  // EMULATOR_CDN_SERVICE_H_
