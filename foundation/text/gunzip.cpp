#include "foundation/text/string_utils.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// Owns an inflater for the gzip wrapper only.
class GzipInflater {
 public:
  GzipInflater() { started_ = inflateInit2(&stream_, 15 + 16) == Z_OK; }
  ~GzipInflater() {
    if (started_) inflateEnd(&stream_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  bool started() const { return started_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

// zlib counts in 32-bit units, so each call sees at most UINT_MAX bytes of input or output.
uInt Chunk(size_t size) { return size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size); }

// One byte beyond `maxOutput` is room enough to learn that the stream holds more.
bool Inflate(const std::string& input, std::string& output, size_t maxOutput, bool& overLimit) {
  const size_t room = maxOutput == SIZE_MAX ? maxOutput : maxOutput + 1;
  GzipInflater inflater;
  if (!inflater.started()) return false;
  z_stream& stream = inflater.stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  size_t inputLeft = input.size();
  size_t produced = 0;
  output.resize(std::min(input.size(), room));
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced > maxOutput) {
      overLimit = true;
      return false;
    }
    if (produced == output.size()) output.resize(std::min(output.size() * 2, room));
    const uInt inChunk = Chunk(inputLeft);
    const uInt outChunk = Chunk(output.size() - produced);
    stream.avail_in = inChunk;
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    stream.avail_out = outChunk;
    status = inflate(&stream, Z_NO_FLUSH);
    inputLeft -= inChunk - stream.avail_in;
    produced += outChunk - stream.avail_out;
  }
  // Anything but the stream's end is damaged or truncated data (Z_DATA_ERROR, Z_BUF_ERROR).
  if (status != Z_STREAM_END) return false;
  if (produced > maxOutput) {
    overLimit = true;
    return false;
  }
  output.resize(produced);
  return true;
}

}  // namespace

bool GunzipString(const std::string& input, std::string& output, size_t maxOutput,
                  bool* overLimit) {
  output.clear();
  bool exceeded = false;
  if (overLimit != nullptr) *overLimit = false;
  if (input.empty()) return true;
  bool ok = false;
  try {
    ok = Inflate(input, output, maxOutput, exceeded);
    if (overLimit != nullptr) *overLimit = exceeded;
  } catch (const std::bad_alloc&) {
    ok = false;
  } catch (const std::length_error&) {
    ok = false;
  }
  if (!ok) output.clear();
  return ok;
}
