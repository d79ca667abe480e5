#ifndef FOUNDATION_FILES_LZMA2_DECODER_H_
#define FOUNDATION_FILES_LZMA2_DECODER_H_

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// An LZMA2 entry is decoded whole in memory, so the size it declares is bounded before anything
// is allocated for it.
inline constexpr uint64_t kLzma2MaxUnpackedSize = uint64_t{1} << 30;
// Room the output buffer keeps beyond the declared size.
inline constexpr size_t kLzma2OutputSlack = 65536;
// Dictionary properties above this are invalid.
inline constexpr uint8_t kLzma2MaxProperty = 40;

// The unpacked size text of an LZMA2 entry: decimal digits only, nothing else, and at most
// kLzma2MaxUnpackedSize.
bool ParseLzma2UnpackedSize(std::string_view text, uint64_t& size);

// The decoder's allocation callbacks: a request of 0 bytes gives no memory.
void* LzmaAlloc(void* opaque, size_t count, size_t size);
void LzmaFree(void* opaque, void* address);

// Decodes one raw LZMA2 stream, chunk by chunk, into a buffer of the declared size plus
// kLzma2OutputSlack. A stream that would grow beyond that, that goes on after its end mark, or
// that is corrupt is an error.
// Thread safety: one thread at a time.
class Lzma2EntryDecoder {
 public:
  enum class Result { kNeedMoreInput, kFinished, kError };

  Lzma2EntryDecoder() = default;
  Lzma2EntryDecoder(const Lzma2EntryDecoder&) = delete;
  Lzma2EntryDecoder& operator=(const Lzma2EntryDecoder&) = delete;
  ~Lzma2EntryDecoder();

  // False for a property above kLzma2MaxProperty, a size above kLzma2MaxUnpackedSize, or when
  // memory cannot be had.
  bool Init(uint8_t property, uint64_t unpackedSize);
  // `produced` receives the number of bytes this chunk added to the output.
  Result Decode(const uint8_t* data, size_t size, size_t& produced);

  bool finished() const { return finished_; }
  const uint8_t* output() const { return output_.get(); }
  size_t outputSize() const { return outputSize_; }

 private:
  void Release();

  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool streamReady_ = false;
  bool finished_ = false;
  std::unique_ptr<uint8_t[]> output_;
  size_t capacity_ = 0;
  size_t outputSize_ = 0;
};

#endif  // FOUNDATION_FILES_LZMA2_DECODER_H_
