#ifndef DOWNLOAD_PDM_ACTION_H_
#define DOWNLOAD_PDM_ACTION_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zelvo::PackageDownloadManager {

class AssetBase;

enum ActionResult : int32_t {
  ACTION_DONE = 0,
  ACTION_STOP_HERE = 1,
  ACTION_FAILED = 2,
};

inline constexpr int32_t kActionKindExtract = 1;

// One step that runs on an asset after it has been downloaded and validated.
class ActionBase {
 public:
  virtual ~ActionBase() = default;
  ActionBase(const ActionBase&) = delete;
  ActionBase& operator=(const ActionBase&) = delete;

  virtual bool initFromXml(const std::string& text);
  virtual int32_t run(AssetBase* asset) = 0;
  virtual uint64_t getExtendedResult() const { return extendedResult_; }
  virtual int32_t getSequenceNumber() const { return sequenceNumber_; }

  int32_t kind() const { return kind_; }
  const std::map<std::string, std::string>& actionData() const { return actionData_; }

 protected:
  explicit ActionBase(int32_t kind) : kind_(kind) {}

 private:
  int32_t sequenceNumber_ = 0;
  std::map<std::string, std::string> actionData_;
  uint64_t extendedResult_ = 0;
  int32_t kind_;
};

// Extracts a compressed asset (zip or disk image).
class ExtractAction : public ActionBase {
 public:
  ExtractAction() : ActionBase(kActionKindExtract) {}
  int32_t run(AssetBase* asset) override;
};

class ActionFactory {
 public:
  virtual ~ActionFactory() = default;
  virtual std::unique_ptr<ActionBase> createAction(const std::string& text);
};

using RetryPause = std::function<void(std::chrono::milliseconds)>;

// Replaces `destination` by a copy of the folder `source`; four attempts, `pause` between them.
// With `keepExisting`, an existing destination folder is left alone and the result is false.
bool copyFolderWithRetries(const std::string& source, const std::string& destination,
                           bool keepExisting, const RetryPause& pause = {});

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_ACTION_H_
