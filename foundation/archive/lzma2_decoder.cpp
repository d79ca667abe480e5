/*
 * Decodes a raw LZMA2 stream with liblzma, fed in chunks of whatever size the caller has, and
 * passes the output to a sink through one reused buffer. Init has to succeed before Decode does
 * anything useful, and it discards the previous stream, so one object can serve several entries in
 * turn. The running output total is kept across Decode calls and compared with the declared size.
 */
#include "foundation/archive/lzma2_decoder.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr lzma_allocator kAllocator = {LzmaAlloc, LzmaFree, nullptr};
// UINT64_MAX has 20 digits. Longer text is refused even if it is only leading zeros.
constexpr size_t kMaxSizeDigits = 20;

// The dictionary size the property names: 2 or 3 times a power of two, all ones for 40.
uint64_t DictionarySize(uint8_t property) {
  // The formula below would give 2 << 31, one more than 32 bits hold.
  if (property == kLzma2MaxProperty) return UINT32_MAX;
  // Property 0 gives 2 << 11 = 4096, property 1 gives 3 << 11 = 6144.
  return static_cast<uint64_t>(2 | (property & 1)) << (property / 2 + 11);
}

}  // namespace

bool ParseLzma2UnpackedSize(std::string_view text, uint64_t& size) {
  if (text.empty() || text.size() > kMaxSizeDigits) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap. After 1844674407370955161 a final 5 is
    // accepted and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  size = value;
  return true;
}

void* LzmaAlloc(void*, size_t count, size_t size) {
  if (count == 0 || size == 0 || count > SIZE_MAX / size) return nullptr;
  return std::malloc(count * size);
}

void LzmaFree(void*, void* address) { std::free(address); }

Lzma2EntryDecoder::~Lzma2EntryDecoder() { Release(); }

void Lzma2EntryDecoder::Release() {
  if (streamReady_) lzma_end(&stream_);
  // Also clears the allocator, which is why Init sets it after calling Release. The output buffer
  // is kept for the next Init.
  stream_ = LZMA_STREAM_INIT;
  streamReady_ = finished_ = false;
  unpackedSize_ = decoded_ = 0;
}

bool Lzma2EntryDecoder::Init(uint8_t property, uint64_t unpackedSize) {
  Release();
  if (property > kLzma2MaxProperty) return false;
  if (!output_) output_ = std::make_unique_for_overwrite<uint8_t[]>(kOutputChunk);
  // Back-references never reach before the start of the output, so a dictionary larger than the
  // declared size is never needed; a stream that needs more does not match its size anyway.
  lzma_options_lzma options{};
  // A size of 1000 with property 40 is raised to liblzma's minimum; the upper bound makes the cast
  // lossless.
  options.dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(
      std::min(DictionarySize(property), unpackedSize), LZMA_DICT_SIZE_MIN, UINT32_MAX));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  stream_.allocator = &kAllocator;
  if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) {
    Release();
    return false;
  }
  streamReady_ = true;
  unpackedSize_ = unpackedSize;
  return true;
}

Lzma2EntryDecoder::Result Lzma2EntryDecoder::Decode(const uint8_t* data, size_t size,
                                                    const Sink& sink, size_t& produced) {
  produced = 0;
  if (!streamReady_) return Result::kError;
  if (finished_) return size == 0 ? Result::kFinished : Result::kError;
  stream_.next_in = data;
  stream_.avail_in = size;
  for (;;) {
    stream_.next_out = output_.get();
    stream_.avail_out = kOutputChunk;
    const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
    const size_t piece = kOutputChunk - stream_.avail_out;
    produced += piece;
    decoded_ += piece;
    // The size is tested first, so a piece that crosses the declared size never reaches the sink.
    if (decoded_ > unpackedSize_ || (piece > 0 && !sink(output_.get(), piece))) {
      return Result::kError;
    }
    if (ret == LZMA_STREAM_END) {
      finished_ = true;
      return stream_.avail_in == 0 ? Result::kFinished : Result::kError;
    }
    if (ret != LZMA_OK) return Result::kError;
    // Used-up input is not enough to stop: a full output buffer may mean that the decoder still
    // holds output, so the loop runs again.
    if (stream_.avail_in == 0 && stream_.avail_out > 0) return Result::kNeedMoreInput;
  }
}
