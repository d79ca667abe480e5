/*
 * Turns what a client asks for into the checked working settings a download runs on.
 * initFromSession first applies the preferences, then splits the URL into host, port, path and
 * file name, and finally lets the session's own target names override what the URL gave.
 * applyPreferences can also be run again on settings already in use, and then some fields keep
 * their earlier value when the new one is empty or out of range. RemoteVersion::validator picks
 * the value that identifies one version of the remote file.
 */
#include "download/engine/download_preferences.h"

#include "download/engine/engine_file_utils.h"
#include "download/engine/engine_log.h"

namespace dle {
namespace {

constexpr uint64_t kAdaptiveMaxConnections = 50;
constexpr uint64_t kAdaptiveDefaultConnections = 40;
constexpr uint64_t kMaxConnections = 15;

struct UrlSplit {
  std::string host;
  std::string portText;
  std::string path;
  bool https = false;
};

// Without its scheme, "host:8443/a/b.bin" yields host "host", port text "8443" and path "a/b.bin",
// with no leading slash. Without a slash the path stays empty; without a colon the port text does.
UrlSplit SplitServerPath(const std::string& url) {
  UrlSplit split;
  std::string rest = url;
  const size_t schemeEnd = url.find("://");
  if (schemeEnd != std::string::npos) {
    split.https = url.compare(0, schemeEnd, "https") == 0 && schemeEnd == 5;
    rest = url.substr(schemeEnd + 3);
  }
  const size_t slash = rest.find('/');
  std::string hostPart = rest.substr(0, slash);
  if (slash != std::string::npos) split.path = rest.substr(slash + 1);
  // Searched only in the part before the first slash, so a colon in the path is not taken for a
  // port.
  const size_t colon = hostPart.rfind(':');
  if (colon != std::string::npos) {
    split.portText = hostPart.substr(colon + 1);
    hostPart.resize(colon);
  }
  split.host = hostPart;
  return split;
}

}  // namespace

// A strong tag wins, so "abc" in quotes is returned as it is, while W/"abc" or an empty tag falls
// back to the modification date. The result may be empty when the server gave neither.
std::string RemoteVersion::validator() const {
  // A weak tag names a version only loosely: ranges of it may not fit together.
  if (!entityTag.empty() && entityTag.rfind("W/", 0) != 0) return entityTag;
  return lastModified;
}

void initPreferences(DlePreferences& preferences) {
  preferences = DlePreferences();
}

// Sizes outside the limits are clamped with a log line rather than refused, so this cannot fail.
void applyPreferences(DleWorkingPreferences& working, const DlePreferences& preferences) {
  uint64_t segment = preferences.segmentSize;
  if (segment < kMinSegmentSize) {
    EngineLog(30,
              "preference segment size (%d) is less than the minimum value and hence setting the "
              "minimum value (%d) now",
              static_cast<int>(segment), static_cast<int>(kMinSegmentSize));
    segment = kMinSegmentSize;
  } else if (segment > kMaxSegmentSize) {
    EngineLog(30,
              "preference segment size (%d) is more than the maximum value and hence setting the "
              "maximum value (%d) now",
              static_cast<int>(segment), static_cast<int>(kMaxSegmentSize));
    segment = kMaxSegmentSize;
  }
  working.segmentSize = segment;

  working.useAdaptiveAlgorithm = preferences.useAdaptiveAlgorithm;
  working.larkrunDownload = preferences.larkrunDownload;
  working.overlappedExtraction = preferences.overlappedExtraction;
  working.urlIsEncoded = preferences.urlIsEncoded;
  working.maxInflatedSize = preferences.maxInflatedSize;
  working.slowConnectionRate = preferences.slowConnectionRate;
  working.slowConnectionWindowMs = preferences.slowConnectionWindowMs;
  working.larkrunReadSize = preferences.larkrunReadSize;

  const uint64_t connections = preferences.maxConnections;
  // The two modes treat a bad count differently. With the adaptive algorithm 0 or 51 becomes 40;
  // without it 0 or 16 leaves working.maxConnections at the value it had.
  if (preferences.useAdaptiveAlgorithm) {
    EngineLog(30, "Using New Adaptive Algorithm");
    working.maxConnections = (connections >= 1 && connections <= kAdaptiveMaxConnections)
                                 ? connections
                                 : kAdaptiveDefaultConnections;
  } else if (connections >= 1 && connections <= kMaxConnections) {
    working.maxConnections = connections;
  }

  // An empty credential means "no change": values set earlier survive, and passing an empty string
  // does not clear them.
  if (!preferences.proxyUserName.empty()) working.proxyUserName = preferences.proxyUserName;
  if (!preferences.proxyPassword.empty()) working.proxyPassword = preferences.proxyPassword;
  if (!preferences.serverUserName.empty()) working.serverUserName = preferences.serverUserName;
  if (!preferences.serverPassword.empty()) working.serverPassword = preferences.serverPassword;

  working.startAddress = preferences.startAddress;
  working.bytesToDownload = preferences.bytesToDownload;
  working.isSingleStreamFileDownload = preferences.isSingleStreamFileDownload;
  working.noRetryOnSpecificHttpErrors = preferences.noRetryOnSpecificHttpErrors;
  working.maxRetryAfterValue = preferences.maxRetryAfterValue;

  // With A=1 and B=2 already set and B=3 passed in, replacing leaves only B=3, while merging
  // leaves A=1 and B=3.
  if (preferences.replaceCustomHeaders) {
    working.customHeaders = preferences.customHeaders;
  } else {
    for (const auto& [name, value] : preferences.customHeaders) working.customHeaders[name] = value;
  }

  // Rebuilt from the resulting map on every call, so headers that were just replaced do not linger
  // in the list. Without custom headers it stays unset.
  working.requestHeaderList.reset();
  if (!working.customHeaders.empty()) {
    HTTPHeaderList list;
    for (const auto& [name, value] : working.customHeaders) list.push_back({name, value});
    working.requestHeaderList = std::move(list);
  }
}

// On false `working` is already partly filled, so the caller must not go on with it.
bool initFromSession(DleWorkingPreferences& working, const DownloadSession& session) {
  applyPreferences(working, session.preferences);
  if (session.serverfullpath.empty()) {
    EngineLog(50, "ERROR: serverfullpath is empty in input structure of DLE");
    return false;
  }
  const UrlSplit split = SplitServerPath(session.serverfullpath);
  working.host = split.host;
  working.path = split.path;
  const size_t lastSlash = split.path.rfind('/');
  working.fileName = lastSlash == std::string::npos ? split.path : split.path.substr(lastSlash + 1);
  working.temporaryFileName = working.fileName + kTemporaryFileSuffix;
  working.isHttps = split.https ? 1 : 0;
  working.port = split.https ? 443 : 80;
  // The scheme's default port holds unless the URL names one. A colon with nothing after it keeps
  // the default; 0, 65536 or text that does not parse fails the session.
  if (!split.portText.empty()) {
    uint64_t port = 0;
    if (!parseDigits(split.portText, split.portText.size(), port) || port == 0 || port > 65535) {
      EngineLog(50, "ERROR: the port of the url passed to VEM is invalid - %s",
                session.serverfullpath.c_str());
      return false;
    }
    working.port = port;
  }

  // Cleared first so that no path from an earlier session remains. Only the path of the HEAD
  // address is kept here; its host and port are dropped.
  working.headPath.clear();
  if (session.serverfullpathForHeadCall.empty()) {
    EngineLog(30, "INFO: serverfullpathForHeadCall is empty in input structure of DLE");
  } else {
    EngineLog(30, "INFO: serverfullpathForHeadCall is set in input structure of DLE");
    std::string rest = session.serverfullpathForHeadCall;
    const size_t schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) rest = rest.substr(schemeEnd + 3);
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) working.headPath = rest.substr(slash + 1);
  }

  // A URL that ends in a slash gives no file name, so the session must then supply one.
  if (session.targetFileName.empty() && working.fileName.empty()) {
    EngineLog(50,
              "target file name is not specified and no file name is detected in the url passed to "
              "VEM - %s",
              session.serverfullpath.c_str());
    return false;
  }
  working.serverfullpath = session.serverfullpath;
  working.serverfullpathForHeadCall = session.serverfullpathForHeadCall;
  // An empty folder stays empty: a slash added to it would point at the root folder.
  working.targetFolderPath = session.targetFolder.empty() ? "" : session.targetFolder + "/";
  // The session's name replaces both names together, so the temporary file keeps matching the
  // final one.
  if (!session.targetFileName.empty()) {
    working.fileName = session.targetFileName;
    working.temporaryFileName = session.targetFileName + kTemporaryFileSuffix;
  }
  working.useResumeFile = session.useResumeFile;
  working.dynamicConnectionCount = session.dynamicConnectionCount;
  working.userAgentText = session.userAgentText.empty() ? "Orvane" : session.userAgentText;
  return true;
}

}  // namespace dle
