#ifndef DOWNLOAD_BOOTSTRAP_CONTEXT_ASSET_DOWNLOADER_H_
#define DOWNLOAD_BOOTSTRAP_CONTEXT_ASSET_DOWNLOADER_H_

#include <memory>

#include "installer/workflow/neighbours/asset_downloader.h"

namespace bootstrap {

// The asset downloader of the running installer: settings from the application context, failures
// reported to its workflow manager.
std::unique_ptr<AssetDownloader> MakeContextAssetDownloader();

}  // namespace bootstrap

#endif  // DOWNLOAD_BOOTSTRAP_CONTEXT_ASSET_DOWNLOADER_H_
