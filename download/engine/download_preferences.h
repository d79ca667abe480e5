#ifndef DOWNLOAD_ENGINE_DOWNLOAD_PREFERENCES_H_
#define DOWNLOAD_ENGINE_DOWNLOAD_PREFERENCES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "download/engine/http_header.h"
#include "foundation/text/string_utils.h"

namespace dle {

inline constexpr uint64_t kMinSegmentSize = 0x10000;
inline constexpr uint64_t kMaxSegmentSize = 0x400000;
inline constexpr const char* kTemporaryFileSuffix = ".qrmdownload";

// What the caller asks of one download.
struct DlePreferences {
  bool useAdaptiveAlgorithm = false;
  bool larkrunDownload = false;
  bool overlappedExtraction = false;
  uint64_t larkrunReadSize = 0x20000;
  std::string proxyUserName;
  std::string proxyPassword;
  std::string serverUserName;
  std::string serverPassword;
  uint64_t segmentSize = 0x200000;
  uint64_t maxConnections = 0;
  uint64_t startAddress = 0;
  uint64_t bytesToDownload = 0;
  bool isSingleStreamFileDownload = false;
  bool addCompressionHeader = true;
  std::map<std::string, std::string> customHeaders;
  bool noRetryOnSpecificHttpErrors = false;
  uint64_t maxRetryAfterValue = 60;  // seconds
  bool replaceCustomHeaders = false;
  bool urlIsEncoded = false;
  // A gzip body that inflates to more than this fails the download.
  uint64_t maxInflatedSize = kGunzipDefaultMaxOutput;
  // A segment's connection that delivers fewer than `slowConnectionRate` bytes a second over
  // `slowConnectionWindowMs` is closed, and its range goes back to the queue for any connection
  // to take. 0 in either turns the check off.
  uint64_t slowConnectionRate = 1024;
  uint64_t slowConnectionWindowMs = 30000;
};

// The input record of one download.
struct DownloadSession {
  std::string serverfullpath;
  std::string serverfullpathForHeadCall;
  std::string targetFolder;
  std::string targetFileName;
  std::string unused5;
  std::string unused6;
  std::string userAgentText;
  std::string unused8;
  uint8_t unused9 = 0;
  DlePreferences preferences;
  bool dynamicConnectionCount = true;
  bool useResumeFile = true;
};

// The version of the remote file that the size request saw. Every later ranged request names
// it, and every answer to one must be of it: a file replaced on the server is never stitched
// from two versions.
struct RemoteVersion {
  std::string entityTag;  // as sent, weak or strong; empty when none
  std::string lastModified;
  uint64_t size = 0;  // 0 when unknown
  // What "If-Range" carries: a strong entity tag, else the modification date; empty when the
  // server gave neither, and then no version can be checked.
  std::string validator() const;
};

// The engine's working copy: the caller's preferences after clamping, the URL in parts, the
// file names and the run-time decisions of the set-up and the HTTP layer.
// Thread affinity: written by init, by setting preferences while stopped and by the start
// before any worker exists; read by every engine thread. `larkrunDownload` is the one field the
// HTTP layer clears while threads run.
struct DleWorkingPreferences : DlePreferences {
  // Starts from the preference defaults with the engine's own connection count.
  DleWorkingPreferences() { maxConnections = 12; }

  std::string targetFolderPath;
  std::string temporaryFileName;
  std::string fileName;
  std::string serverfullpath;
  std::string host;
  std::string path;
  std::string serverfullpathForHeadCall;
  std::string headPath;
  std::string userAgentText = "Orvane";
  uint64_t port = 80;
  uint32_t isHttps = 0;
  bool useResumeFile = true;
  bool dynamicConnectionCount = true;
  bool singleStreamActive = false;
  bool freshStart = true;
  bool noRetryActive = false;
  uint64_t retryAfterLimit = 60;
  std::optional<HTTPHeaderList> requestHeaderList;
  RemoteVersion remoteVersion;
};

// Fills a record with the defaults.
void initPreferences(DlePreferences& preferences);
// Copies the caller's preferences into the working copy with the clamping rules; never fails.
void applyPreferences(DleWorkingPreferences& working, const DlePreferences& preferences);
// Applies the preferences, splits the URLs and fixes the file names. False for an empty URL
// or when no file name can be found.
bool initFromSession(DleWorkingPreferences& working, const DownloadSession& session);

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DOWNLOAD_PREFERENCES_H_
