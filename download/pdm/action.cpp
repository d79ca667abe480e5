/*
 * Builds extraction steps from XML, runs them on an asset and copies folders with retries. The
 * factory picks the action by its name, then has it parse the same text for its sequence number
 * and data, so a caller gets either a fully read action or null. Running an action hands the work
 * to the asset's own extract(), and the folder copy serves disk images.
 */
#include "download/pdm/action.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "download/pdm/asset.h"
#include "download/pdm/pdm_log.h"
#include "download/pdm/pdm_numbers.h"
#include "foundation/files/file_utils.h"
#include "foundation/xml/xml_parser.h"

namespace zelvo::PackageDownloadManager {
namespace {
constexpr char kAction[] = "Action";
}  // namespace

bool ActionBase::initFromXml(const std::string& text) {
  XMLParser parser;
  if (!parser.initWithXMLString(text)) {
    PdmWarn(kAction, "Could not initialize the action xml");
    return false;
  }
  std::string number;
  if (!parser.stringValueForXQuery("//action/sequence_no", number)) {
    PdmWarn(kAction, "Sequence number could not be determined for action");
    return false;
  }
  uint64_t value = 0;
  // The limit keeps the cast to int32_t below from overflowing. Zero is refused, so a successfully
  // read action has a number of at least 1.
  if (!ReadLeadingDecimal(number, std::numeric_limits<int32_t>::max(), value) || value == 0) {
    PdmWarn(kAction, "Invalid sequence number specified for action");
    return false;
  }
  sequenceNumber_ = static_cast<int32_t>(value);
  int32_t count = 0;
  ZDNodeList list = parser.getNodeListForXQuery("//action/action_data/data", &count);
  for (int32_t i = 0; i < count; ++i) {
    const auto pairs = parser.getMapFromNode(parser.getNodeAtIndexFromNodeList(list, i));
    const auto key = pairs.find("key");
    // An entry without a key is skipped, while a key without a value is stored with an empty
    // string. emplace keeps the first entry: k=first followed by k=second leaves k=first.
    if (key == pairs.end()) continue;
    const auto found = pairs.find("value");
    actionData_.emplace(key->second, found == pairs.end() ? std::string() : found->second);
  }
  return true;
}

int32_t ExtractAction::run(AssetBase* asset) {
  // The cast gives null for a null asset as well as for one that cannot be unpacked, such as a
  // BINARY asset, so both end as a failure.
  auto* compressed = dynamic_cast<CompressedAssetBase*>(asset);
  if (compressed == nullptr) return ACTION_FAILED;
  const int32_t result = compressed->extract();
  if (result == ACTION_FAILED) return ACTION_FAILED;
  return result == ACTION_STOP_HERE ? ACTION_STOP_HERE : ACTION_DONE;
}

std::unique_ptr<ActionBase> ActionFactory::createAction(const std::string& text) {
  XMLParser parser;
  std::string name;
  if (!parser.initWithXMLString(text) || !parser.stringValueForXQuery("//action/name", name)) {
    return nullptr;
  }
  if (name != "extract") {
    PdmError("", "The action name %s does not correspond to any action type", name.c_str());
    return nullptr;
  }
  auto action = std::make_unique<ExtractAction>();
  if (!action->initFromXml(text)) {
    PdmWarn("", "The action initialization failed");
    return nullptr;
  }
  return action;
}

bool copyFolderWithRetries(const std::string& source, const std::string& destination,
                           bool keepExisting, const RetryPause& pause) {
  bool isFolder = false;
  if (!FileUtils::PathExistsWithFolderFlag(source, isFolder) || !isFolder) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    bool existsAsFolder = false;
    if (FileUtils::PathExistsWithFolderFlag(destination, existsAsFolder) && existsAsFolder) {
      if (keepExisting) return false;
      // Repeated on each attempt, so a partial folder left by a failed copy is removed before the
      // next one.
      DeleteDirectory(destination, true, nullptr, false, true);
    }
    errno = 0;
    if (FileUtils::CopyFolderWithDitto(source, destination)) return true;
    const std::string reason = std::strerror(errno);
    PdmError(kAction, "Failed to copy assests from:%s to:%s with error:%s", source.c_str(),
             destination.c_str(), reason.c_str());
    if (pause) {
      pause(std::chrono::milliseconds(100));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return false;
}

}  // namespace zelvo::PackageDownloadManager
