#ifndef PLATFORM_HTTP_HTTP_SHARE_H_
#define PLATFORM_HTTP_HTTP_SHARE_H_

#include <memory>
#include <mutex>

namespace platform {

// Sets up the HTTP library's process state once; every session and share calls it first.
void EnsureHttpLibraryInitialised();

// State that several HTTP sessions share: name lookups, TLS sessions and, when asked, open
// connections (so a new request reuses an idle connection to the same host) and one cookie
// store.
// Thread safety: sessions on different threads may use one share at once; the share outlives
// every session given to it.
class HttpShare {
 public:
  explicit HttpShare(bool shareCookies, bool shareConnections = true);
  ~HttpShare();
  HttpShare(const HttpShare&) = delete;
  HttpShare& operator=(const HttpShare&) = delete;

  void* Handle() const;
  bool SharesCookies() const { return shareCookies_; }

 private:
  struct Locks;
  std::unique_ptr<Locks> locks_;
  void* share_ = nullptr;
  bool shareCookies_;
};

}  // namespace platform

#endif  // PLATFORM_HTTP_HTTP_SHARE_H_
