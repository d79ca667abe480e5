#ifndef FOUNDATION_ARCHIVE_LZMA2_DECODER_H_
#define FOUNDATION_ARCHIVE_LZMA2_DECODER_H_

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Dictionary properties above this are invalid.
inline constexpr uint8_t kLzma2MaxProperty = 40;

// The unpacked size text of an LZMA2 entry: decimal digits only, nothing else, and no more than
// 64 bits hold.
bool ParseLzma2UnpackedSize(std::string_view text, uint64_t& size);

// The decoder's allocation callbacks: a request of 0 bytes gives no memory.
void* LzmaAlloc(void* opaque, size_t count, size_t size);
void LzmaFree(void* opaque, void* address);

// Decodes one raw LZMA2 stream chunk by chunk and hands the output on in pieces of at most
// kOutputChunk bytes, so memory stays near the dictionary size whatever the entry's size. A
// stream that decodes to more than its declared size, that goes on after its end mark, or that
// is corrupt is an error; one that decodes to less is not finished with the declared size.
// Thread safety: one thread at a time.
class Lzma2EntryDecoder {
 public:
  enum class Result { kNeedMoreInput, kFinished, kError };
  // Takes each piece of output; false stops decoding with an error.
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;
  static constexpr size_t kOutputChunk = 262144;

  Lzma2EntryDecoder() = default;
  Lzma2EntryDecoder(const Lzma2EntryDecoder&) = delete;
  Lzma2EntryDecoder& operator=(const Lzma2EntryDecoder&) = delete;
  ~Lzma2EntryDecoder();

  // False for a property above kLzma2MaxProperty, or when memory cannot be had.
  bool Init(uint8_t property, uint64_t unpackedSize);
  // `produced` receives the number of bytes this chunk decoded.
  Result Decode(const uint8_t* data, size_t size, const Sink& sink, size_t& produced);

  // The end mark was reached after exactly the declared size.
  bool finishedWhole() const { return finished_ && decoded_ == unpackedSize_; }
  uint64_t decoded() const { return decoded_; }

 private:
  void Release();

  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool streamReady_ = false;
  bool finished_ = false;
  uint64_t unpackedSize_ = 0;
  uint64_t decoded_ = 0;
  std::unique_ptr<uint8_t[]> output_;
};

#endif  // FOUNDATION_ARCHIVE_LZMA2_DECODER_H_
