/*
 * Wraps a libcurl share handle so that several sessions can use the same caches. The constructor
 * installs the lock callbacks and their mutexes before it switches on any kind of data, and
 * sessions reach the result through the raw handle.
 */
#include "platform/http/http_share.h"

#include <curl/curl.h>

#include <array>

namespace platform {

// One lock per kind of shared data, as the library asks.
struct HttpShare::Locks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

namespace {

// The access mode is ignored, so readers also lock exclusively.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

}  // namespace

HttpShare::HttpShare(bool shareCookies, bool shareConnections)
    : locks_(std::make_unique<Locks>()), shareCookies_(shareCookies) {
  EnsureHttpLibraryInitialised();
  CURLSH* share = curl_share_init();
  // On failure share_ stays null, and Handle returns null.
  if (share == nullptr) return;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
  curl_share_setopt(share, CURLSHOPT_USERDATA, &locks_->mutexes);
  if (shareConnections) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (shareCookies) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  share_ = share;
}

HttpShare::~HttpShare() {
  // Runs before locks_ is destroyed, so the callbacks still have their mutexes during cleanup.
  if (share_ != nullptr) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void* HttpShare::Handle() const {
  return share_;
}

}  // namespace platform
