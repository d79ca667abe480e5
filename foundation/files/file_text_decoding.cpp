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
  std::vector<char> buffer(input.size() * 4 + 16);
  char* out = buffer.data();
  size_t outLeft = buffer.size();
  if (iconv(converter.Get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  utf8.assign(buffer.data(), buffer.size() - outLeft);
  return true;
}

bool StartsWith(const std::string& bytes, const std::string& prefix) {
  return bytes.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    unsigned codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    static constexpr unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool DecodeWithDetectedEncoding(const std::string& bytes, std::string& utf8) {
  // UTF-32 first: its little-endian mark begins like UTF-16's.
  if (StartsWith(bytes, std::string("\xFF\xFE\x00\x00", 4)) ||
      StartsWith(bytes, std::string("\x00\x00\xFE\xFF", 4))) {
    return Convert("UTF-32", bytes, utf8);
  }
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    return Convert("UTF-16", bytes, utf8);
  }
  return Convert("WINDOWS-1252", bytes, utf8);
}
