#ifndef DOWNLOAD_ENGINE_FILE_DOWNLOAD_MANAGER_H_
#define DOWNLOAD_ENGINE_FILE_DOWNLOAD_MANAGER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "download/engine/adaptive_connection_controller.h"
#include "download/engine/download_global_data.h"
#include "download/engine/engine_mutex.h"
#include "download/engine/engine_timings.h"
#include "download/engine/thread_pool.h"
#include "download/engine/worker_thread.h"

namespace dle {

// Runs one file download: the set-up, the downloader pool, the serializer thread and a monitor
// thread that reports progress, judges reported errors, cancels hung connections, steers the
// connection count and finishes the file.
// Thread safety: the handle operations take the manager lock; the monitor runs without it
// except for its clean-up after a changed file, and a stop never joins the monitor while
// holding that lock.
class FileDownloadManager : private AdaptiveTarget {
 public:
  explicit FileDownloadManager(const EngineTimings& timings = DefaultEngineTimings());
  ~FileDownloadManager() override;
  FileDownloadManager(const FileDownloadManager&) = delete;
  FileDownloadManager& operator=(const FileDownloadManager&) = delete;

  int32_t init(const DownloadSession* session);
  int32_t runThisThread();
  int32_t pause();
  int32_t resume();
  int32_t stop();
  int32_t setPreferences(const DlePreferences* preferences);
  int32_t getRemoteSize(uint64_t& size, bool& byteRanges);
  void getError(DleErrorRecord& record);
  void addIntercept(int32_t eventId, IDleIntercept* intercept);

  int32_t state() const { return state_; }
  DownloadGlobalData& globalData() { return globalData_; }

 private:
  int32_t TerminateLocked();
  void SetState(int32_t state);
  void MonitorThread();
  void SendStatistics();
  void CheckDeadConnections();
  bool ProcessErrors();
  void Finish();
  // Sleeps on the monitor thread; a stop ends the wait early. False when stopped.
  bool WaitOrStop(std::chrono::milliseconds wait);
  void JoinMonitor();

  // AdaptiveTarget.
  uint32_t activeConnections() override;
  void activateNext() override;
  void deactivateOne() override;
  uint64_t serializationQueueLength() override;
  uint64_t totalBytesRead() override;
  uint64_t maxConnections() override;
  bool dynamicConnectionCount() override;
  int64_t nowSeconds() override;
  void report(const DleAdaptiveState& state) override;

  const EngineTimings timings_;
  std::thread monitorThread_;
  std::atomic<bool> initialised_{false};
  EngineMutex lock_;
  int32_t deadConnectionStrikes_ = 0;
  DownloadGlobalData globalData_;
  ThreadPool pool_;
  std::unique_ptr<WorkerThread> serializerThread_;
  std::chrono::steady_clock::time_point startTime_;
  std::atomic<int32_t> state_{DLE_STOPPED};
  std::atomic<bool> finished_{false};

  std::mutex waitMutex_;
  std::condition_variable waitWake_;
  bool stopRequested_ = false;  // guarded by waitMutex_
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_FILE_DOWNLOAD_MANAGER_H_
