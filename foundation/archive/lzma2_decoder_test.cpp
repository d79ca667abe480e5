/*
 * Tests the size parser and the decoder's handling of chunks, declared sizes and limits. Streams
 * come from a test encoder whose first byte is passed to Init as the property and whose remaining
 * bytes go to Decode. The declared size is varied around the true one to show which mismatches
 * Decode reports itself and which only finishedWhole reveals.
 */
#include "foundation/archive/lzma2_decoder.h"

#include <gtest/gtest.h>

#include "foundation/archive/unzip_test_archive.h"

namespace {

TEST(Lzma2DecoderTest, ParsesUnpackedSizeStrictly) {
  uint64_t size = 7;
  EXPECT_TRUE(ParseLzma2UnpackedSize("0", size));
  EXPECT_EQ(0u, size);
  EXPECT_TRUE(ParseLzma2UnpackedSize("18446744073709551615", size));
  EXPECT_EQ(UINT64_MAX, size);
  // The second text is one above the largest value. The last one is worth 1 but has too many
  // digits.
  for (const char* text : {"", "18446744073709551616", "99999999999999999999", "12 ", "-1", "0x10",
                           "1e3", "00000000000000000000001"}) {
    // Set again each time, to show that a refused text leaves the output alone.
    size = 7;
    EXPECT_FALSE(ParseLzma2UnpackedSize(text, size)) << text;
    EXPECT_EQ(7u, size) << text;
  }
  // The explicit length carries the NUL into the parser; as a plain C string this would read as 12
  // and pass.
  EXPECT_FALSE(ParseLzma2UnpackedSize(std::string_view("12\0", 3), size));
}

TEST(Lzma2DecoderTest, DecodesChunkByChunk) {
  const std::string content(200000, 'q');
  const std::string encoded = unzip_test::Lzma2Encode(content);
  ASSERT_FALSE(encoded.empty());
  const auto* stream = reinterpret_cast<const uint8_t*>(encoded.data()) + 1;
  const size_t streamSize = encoded.size() - 1;

  std::string output;
  size_t largestPiece = 0;
  const Lzma2EntryDecoder::Sink sink = [&](const uint8_t* data, size_t size) {
    output.append(reinterpret_cast<const char*>(data), size);
    largestPiece = std::max(largestPiece, size);
    return true;
  };
  Lzma2EntryDecoder decoder;
  ASSERT_TRUE(decoder.Init(static_cast<uint8_t>(encoded[0]), content.size()));
  size_t produced = 0, total = 0;
  // Chunks of 7 bytes force the decoder to stop and resume at arbitrary places in the stream.
  for (size_t at = 0; at < streamSize; at += 7) {
    const size_t chunk = std::min<size_t>(7, streamSize - at);
    const auto result = decoder.Decode(stream + at, chunk, sink, produced);
    // `produced` starts again from 0 on each call, so the total is summed here.
    total += produced;
    ASSERT_NE(Lzma2EntryDecoder::Result::kError, result);
  }
  EXPECT_TRUE(decoder.finishedWhole());
  EXPECT_EQ(content.size(), total);
  EXPECT_EQ(content, output);
  EXPECT_LE(largestPiece, Lzma2EntryDecoder::kOutputChunk);
  // Nothing may follow the end mark.
  EXPECT_EQ(Lzma2EntryDecoder::Result::kError, decoder.Decode(stream, 1, sink, produced));
}

TEST(Lzma2DecoderTest, OutputMustMatchTheDeclaredSize) {
  const std::string content(100000, 'q');
  const std::string encoded = unzip_test::Lzma2Encode(content);
  ASSERT_FALSE(encoded.empty());
  const auto* stream = reinterpret_cast<const uint8_t*>(encoded.data()) + 1;
  // Accepts everything, so an error below cannot come from the sink.
  const Lzma2EntryDecoder::Sink sink = [](const uint8_t*, size_t) { return true; };
  size_t produced = 0;
  Lzma2EntryDecoder larger;
  // Declares one byte too many. The stream still ends properly, so Decode reports kFinished and
  // only finishedWhole shows the shortfall.
  ASSERT_TRUE(larger.Init(static_cast<uint8_t>(encoded[0]), content.size() + 1));
  EXPECT_EQ(Lzma2EntryDecoder::Result::kFinished,
            larger.Decode(stream, encoded.size() - 1, sink, produced));
  EXPECT_FALSE(larger.finishedWhole());
  Lzma2EntryDecoder smaller;
  // Declares one byte too few: 100000 decoded bytes exceed 99999, which Decode itself refuses.
  ASSERT_TRUE(smaller.Init(static_cast<uint8_t>(encoded[0]), content.size() - 1));
  EXPECT_EQ(Lzma2EntryDecoder::Result::kError,
            smaller.Decode(stream, encoded.size() - 1, sink, produced));
}

TEST(Lzma2DecoderTest, RefusesWhatItCannotHold) {
  Lzma2EntryDecoder decoder;
  EXPECT_FALSE(decoder.Init(41, 10));
  // The largest dictionary is bounded by the declared size, so it costs no more than that.
  EXPECT_TRUE(decoder.Init(40, 1000));
  // malloc(0) may return a non-null pointer, so the zero case has to be caught before it.
  EXPECT_EQ(nullptr, LzmaAlloc(nullptr, 0, 16));
}

}  // namespace
