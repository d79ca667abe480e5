/*
 * Converts file bytes of another encoding to UTF-8 through iconv. A byte-order mark at the start
 * selects UTF-32 or UTF-16, and bytes without one are read as Windows-1252. The result string is
 * assigned only after the whole input has converted, so a failure leaves it as it was.
 */
#include "foundation/files/file_text_decoding.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (IsValid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  // iconv_open reports failure as -1 cast to the handle type, not as null.
  bool IsValid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return handle_; }

 private:
  iconv_t handle_;
};

bool Convert(const char* from, const std::string& bytes, std::string& utf8) {
  IconvHandle converter("UTF-8", from);
  if (!converter.IsValid()) return false;
  std::string input = bytes;
  char* in = input.data();
  size_t inLeft = input.size();
  // Windows-1252 grows most, from one byte to at most three ("€" is E2 82 AC), so four per byte
  // always fits: 100 bytes get 416.
  std::vector<char> buffer(input.size() * 4 + 16);
  char* out = buffer.data();
  size_t outLeft = buffer.size();
  if (iconv(converter.Get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  utf8.assign(buffer.data(), buffer.size() - outLeft);
  return true;
}

}  // namespace

bool DecodeWithDetectedEncoding(const std::string& bytes, std::string& utf8) {
  // UTF-32 first: its little-endian mark begins like UTF-16's.
  if (bytes.starts_with(std::string("\xFF\xFE\x00\x00", 4)) ||
      bytes.starts_with(std::string("\x00\x00\xFE\xFF", 4))) {
    return Convert("UTF-32", bytes, utf8);
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return Convert("UTF-16", bytes, utf8);
  }
  return Convert("WINDOWS-1252", bytes, utf8);
}
