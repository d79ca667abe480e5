#ifndef EMULATOR_HTTP_EXCHANGE_H_
#define EMULATOR_HTTP_EXCHANGE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/scoped_fd.h"

namespace emulator {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header of that name, compared without letter case; "" when absent.
std::string FindHeader(const HeaderList& headers, std::string_view name);
// Replaces every header of that name (any letter case) by one with this value.
void SetHeader(HeaderList& headers, const std::string& name, std::string value);
void RemoveHeader(HeaderList& headers, std::string_view name);

// The percent-decoded key=value pairs after the target's "?"; a pair with a bad escape is left
// out.
std::multimap<std::string, std::string> QueryParameters(const std::string& target);

struct RecordedRequest {
  std::string method;
  std::string path;    // as received, before any "?" (not percent-decoded)
  std::string target;  // the request line's target as received: path, "?" and query
  std::string body;    // a gzip or br "Content-Encoding" is already undone by the HTTP library
  HeaderList headers;  // sorted by name, not arrival
  std::string range;   // the "Range" header as received; "" when the request had none
  size_t number = 0;   // its place among the requests to the same path, from 1

  // The first header of that name, compared without letter case; "" when absent.
  std::string Header(const std::string& name) const { return FindHeader(headers, name); }
};

// The bytes of a reply: a text, or a slice of a file opened when the request was answered (so
// a file replaced meanwhile cannot mix two contents in one reply).
class ReplyBody {
 public:
  ReplyBody() = default;
  static ReplyBody Text(std::string text);
  static ReplyBody FileSlice(std::shared_ptr<const ScopedFd> file, uint64_t offset,
                             uint64_t length);

  uint64_t size() const { return file_ ? length_ : text_.size(); }
  bool empty() const { return size() == 0; }
  // Sets `out` to up to `length` bytes from `offset` within the body; false when the file
  // cannot be read there.
  bool Read(uint64_t offset, size_t length, std::string& out) const;

 private:
  std::string text_;
  std::shared_ptr<const ScopedFd> file_;
  uint64_t fileOffset_ = 0;
  uint64_t length_ = 0;
};

// How a reply's delivery goes wrong on purpose.
enum class Interruption {
  kNone,
  kDrop,   // the connection is closed
  kStall,  // nothing more is sent until the client hangs up or the server stops
  kReset,  // the connection is reset (TCP RST)
};

struct Delivery {
  int delayMs = 0;  // before the response head; cut short (and the connection dropped) on stop
  Interruption interruption = Interruption::kNone;
  // Body bytes sent before the interruption; none: not even the response head is sent.
  std::optional<uint64_t> interruptAfterBytes;
  // Above 0: the body goes out in pieces of this many bytes, each after the first one `paceMs`
  // after the one before (cut short, and the connection dropped, on stop).
  uint64_t paceBytes = 0;
  int paceMs = 0;
};

// One answer. The status line, these headers and the body are sent exactly; the server only adds
// "Content-Length" (the body's size, also for HEAD, unless given here) and its own connection
// header ("Connection" or "Keep-Alive", unless "Connection" is given here).
struct Reply {
  int status = 200;
  HeaderList headers;
  ReplyBody body;
  Delivery delivery;
};

// A reply with this status and a plain-text body (none when empty).
Reply StatusReply(int status, std::string text = "");
// 405 with "Allow" naming the methods that are, such as "GET, HEAD".
Reply MethodNotAllowed(std::string allowed);

}  // namespace emulator

#endif  // EMULATOR_HTTP_EXCHANGE_H_
