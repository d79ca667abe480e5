/*
 * Exposes the download engine as plain functions on opaque handles and passes the work to a
 * FileDownloadManager. A caller first initialises a library reference, then creates a file
 * downloader, sets it up and controls it through its handle, closes it and finally ends the
 * library. Bad arguments give -3, a cell that is already filled gives 30 and a failed allocation
 * of a downloader gives -1. Other results of the downloader calls come from the manager unchanged.
 */
#include "download/engine/download_engine.h"

#include <memory>
#include <new>

#include "download/engine/engine_log.h"
#include "download/engine/file_download_manager.h"

namespace dle {
namespace {

// The block a library reference points to; it only says that the library is initialised.
struct LibraryBlock {
  uint64_t reserved = 0;
};

struct FileDownloaderHandle {
  std::unique_ptr<FileDownloadManager> manager;
  int valid = 1;
};

// Returns null for a null handle or one not marked valid, so each caller needs just one check
// before it uses the manager.
FileDownloadManager* ManagerOf(DleFileDownloader handle) {
  auto* object = static_cast<FileDownloaderHandle*>(handle);
  return object == nullptr || object->valid != 1 ? nullptr : object->manager.get();
}

}  // namespace

int32_t initDownloadEngine(DleLibraryRef* library) {
  // Runs before the argument checks, so calls that return -3 or 30 have created the log too.
  // endDownloadEngine likewise releases it before its own check.
  CreateEngineLog();
  EngineLog(30, "*******************start of Download****************");
  EngineLog(30, "VEM Version is %s", kEngineVersion);
  if (library == nullptr) return -3;
  if (*library != nullptr) {
    EngineLog(30, "lib ref already initialized");
    return 30;
  }
  // Ownership passes to the caller's cell until endDownloadEngine.
  *library = std::make_unique<LibraryBlock>().release();
  return 0;
}

int32_t endDownloadEngine(DleLibraryRef* library) {
  EngineLog(30, "*******************End****************\n\n");
  ReleaseEngineLog();
  if (library == nullptr || *library == nullptr) return -3;
  std::unique_ptr<LibraryBlock>(static_cast<LibraryBlock*>(*library)).reset();
  *library = nullptr;
  return 0;
}

int32_t createFileDownloader(DleLibraryRef* library, DleFileDownloader* handle) {
  if (library == nullptr || *library == nullptr || handle == nullptr) {
    EngineLog(50, "createFileDownloader: invalid param");
    return -3;
  }
  // The caller must set the cell to null beforehand; a cell that holds anything else is taken for
  // a live downloader and left untouched.
  if (*handle != nullptr) return 30;
  auto object = std::unique_ptr<FileDownloaderHandle>(new (std::nothrow) FileDownloaderHandle());
  if (object) object->manager.reset(new (std::nothrow) FileDownloadManager());
  // The handle is given out only when both objects exist, which lets closeFileDownloader use the
  // manager without a null check.
  if (!object || !object->manager) {
    EngineLog(50, "failed to create file downloader");
    *handle = nullptr;
    return -1;
  }
  *handle = object.release();
  return 0;
}

int32_t closeFileDownloader(DleFileDownloader* handle) {
  if (handle == nullptr || *handle == nullptr) {
    EngineLog(50, "closeFileDownloader: invalid param");
    return -3;
  }
  // Takes ownership back and clears the caller's cell, so a second close through that cell returns
  // -3. The result of stop() is fetched before the manager is destroyed on return. Other copies of
  // the handle must not be used afterwards.
  std::unique_ptr<FileDownloaderHandle> object(static_cast<FileDownloaderHandle*>(*handle));
  *handle = nullptr;
  return object->manager->stop();
}

int32_t initFileDownloader(DleFileDownloader handle, const DownloadSession* session) {
  FileDownloadManager* manager = ManagerOf(handle);
  return manager == nullptr ? -3 : manager->init(session);
}

int32_t startFileDownloader(DleFileDownloader handle) {
  FileDownloadManager* manager = ManagerOf(handle);
  return manager == nullptr ? -3 : manager->runThisThread();
}

int32_t pauseFileDownloader(DleFileDownloader handle) {
  FileDownloadManager* manager = ManagerOf(handle);
  return manager == nullptr ? -3 : manager->pause();
}

int32_t resumeFileDownloader(DleFileDownloader handle) {
  FileDownloadManager* manager = ManagerOf(handle);
  return manager == nullptr ? -3 : manager->resume();
}

int32_t stopFileDownloader(DleFileDownloader handle) {
  FileDownloadManager* manager = ManagerOf(handle);
  return manager == nullptr ? -3 : manager->stop();
}

int32_t setFileDownloaderPreferences(DleFileDownloader handle, const DlePreferences* preferences) {
  FileDownloadManager* manager = ManagerOf(handle);
  return manager == nullptr ? -3 : manager->setPreferences(preferences);
}

int32_t getFileDownloaderRemoteSize(DleFileDownloader handle, uint64_t* size, bool* byteRanges) {
  FileDownloadManager* manager = ManagerOf(handle);
  // The outputs are checked here because the manager takes them as references, which cannot be
  // null.
  if (manager == nullptr || size == nullptr || byteRanges == nullptr) return -3;
  return manager->getRemoteSize(*size, *byteRanges);
}

// Has no result to signal a bad handle: the record then keeps what the caller put in it.
void getFileDownloaderError(DleFileDownloader handle, DleErrorRecord* record) {
  FileDownloadManager* manager = ManagerOf(handle);
  if (manager != nullptr && record != nullptr) manager->getError(*record);
}

void addFileDownloaderIntercept(DleFileDownloader handle, int32_t eventId, IDleIntercept* intercept) {
  FileDownloadManager* manager = ManagerOf(handle);
  // With an invalid handle the intercept is silently not registered, so the caller gets no events
  // and no error.
  if (manager != nullptr) manager->addIntercept(eventId, intercept);
}

}  // namespace dle
