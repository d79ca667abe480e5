#ifndef DOWNLOAD_PDM_PACKAGE_DOWNLOAD_MANAGER_H_
#define DOWNLOAD_PDM_PACKAGE_DOWNLOAD_MANAGER_H_

#include <cstdint>

#include "download/pdm/pdm_types.h"

// The package download manager's plain-function interface: fill an init-data record, create a
// manager, initialise and start it, poll its status, read its error record, destroy it.
// Results: init -10 (record rejected); start -40 (not initialised), 30 (running or closed),
// -1 (state list, operation folder or thread failure); a null handle gives -1 everywhere.
namespace zelvo::PackageDownloadManager {

class PdmInstance;
using PdmHandle = PdmInstance*;

void createPackageDownloadManager(PdmHandle* handle);
int32_t initPackageDownloadManager(PdmHandle* handle, const PdmInitData& data);
int32_t startPackageDownloadManager(PdmHandle* handle);
int32_t getPackageDownloadStatus(PdmHandle* handle, PdmStatus* status);
int32_t getPackageDownloadError(PdmHandle* handle, PdmErrorInfo* error);
// Cancels, waits for the manager thread, removes a package workflow's temporary folder and
// frees the manager; the handle becomes null.
void destroyPackageDownloadManager(PdmHandle* handle);

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_PACKAGE_DOWNLOAD_MANAGER_H_
