/*
 * Decodes a raw LZMA2 stream with liblzma into one memory buffer. A caller parses the declared
 * size, passes it with the property byte to Init, then feeds chunks to Decode until it reports the
 * end or an error. Release puts the object back into its empty state and serves Init, its failure
 * paths and the destructor, so a decoder can be set up again.
 */
#include "foundation/files/lzma2_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr lzma_allocator kAllocator = {LzmaAlloc, LzmaFree, nullptr};
// The largest 64-bit number has 20 digits; longer text is refused even if it is only leading
// zeros.
constexpr size_t kMaxSizeDigits = 20;

// The dictionary size the property names: 2 or 3 times a power of two, all ones for 40.
uint64_t DictionarySize(uint8_t property) {
  if (property == kLzma2MaxProperty) return UINT32_MAX;
  // Property 24 gives 2 << 23, 16 MiB, and property 25 gives 3 << 23, 24 MiB.
  return static_cast<uint64_t>(2 | (property & 1)) << (property / 2 + 11);
}

}  // namespace

bool ParseLzma2UnpackedSize(std::string_view text, uint64_t& size) {
  if (text.empty() || text.size() > kMaxSizeDigits) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the value is at most 2^30 before the next multiplication and
    // cannot overflow.
    if (value > kLzma2MaxUnpackedSize) return false;
  }
  size = value;
  return true;
}

void* LzmaAlloc(void*, size_t count, size_t size) {
  // Dividing first keeps count * size from wrapping to a small allocation.
  if (count == 0 || size == 0 || count > SIZE_MAX / size) return nullptr;
  return std::malloc(count * size);
}

void LzmaFree(void*, void* address) { std::free(address); }

Lzma2EntryDecoder::~Lzma2EntryDecoder() { Release(); }

void Lzma2EntryDecoder::Release() {
  // Must come before stream_ is overwritten, or the memory liblzma holds through it would be lost.
  if (streamReady_) lzma_end(&stream_);
  stream_ = LZMA_STREAM_INIT;
  streamReady_ = finished_ = false;
  output_.reset();
  capacity_ = outputSize_ = 0;
}

bool Lzma2EntryDecoder::Init(uint8_t property, uint64_t unpackedSize) {
  Release();
  if (property > kLzma2MaxProperty || unpackedSize > kLzma2MaxUnpackedSize) return false;
  capacity_ = static_cast<size_t>(unpackedSize) + kLzma2OutputSlack;
  try {
    output_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  // Back-references never reach before the start of the output, so a dictionary larger than the
  // output is never needed.
  lzma_options_lzma options{};
  // The buffer has at least 65536 bytes, so the bounds are in order, and at most 2^30 + 65536, so
  // the cast to 32 bits loses nothing.
  options.dict_size = static_cast<uint32_t>(
      std::clamp<uint64_t>(DictionarySize(property), LZMA_DICT_SIZE_MIN, capacity_));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  stream_.allocator = &kAllocator;
  if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) {
    Release();
    return false;
  }
  streamReady_ = true;
  return true;
}

Lzma2EntryDecoder::Result Lzma2EntryDecoder::Decode(const uint8_t* data, size_t size,
                                                    size_t& produced) {
  produced = 0;
  if (!streamReady_) return Result::kError;
  // Once the end mark was seen, only an empty chunk is accepted.
  if (finished_) return size == 0 ? Result::kFinished : Result::kError;
  stream_.next_in = data;
  stream_.avail_in = size;
  const size_t before = outputSize_;
  Result result = Result::kNeedMoreInput;
  for (;;) {
    stream_.next_out = output_.get() + outputSize_;
    stream_.avail_out = capacity_ - outputSize_;
    const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
    outputSize_ = static_cast<size_t>(stream_.total_out);
    if (ret == LZMA_STREAM_END) {
      finished_ = true;
      result = stream_.avail_in == 0 ? Result::kFinished : Result::kError;
      break;
    }
    // Input left over with a full buffer means that the stream is larger than the declared size
    // plus the slack.
    if (ret != LZMA_OK || (stream_.avail_in > 0 && stream_.avail_out == 0)) {
      result = Result::kError;
      break;
    }
    if (stream_.avail_in == 0) break;
  }
  produced = outputSize_ - before;
  return result;
}
