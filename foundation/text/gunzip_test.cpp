/*
 * Builds gzip data in memory with zlib itself and feeds it to GunzipString, so the tests need no
 * sample files. They cover whole streams, broken or foreign input and the cap on the output.
 * Output strings mostly start as "stale", which shows that a call replaces or clears old content.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/text/string_utils.h"

namespace {

// 15 + 16 asks zlib for the gzip wrapper, plain 15 for the zlib one. A single Z_FINISH call has to
// end the stream, so the buffer is sized for the worst case first.
std::string Compress(const std::string& data, int windowBits = 15 + 16) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8,
                         Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(GunzipTest, InflatesSmallAndHighlyCompressedData) {
  std::string output = "stale";
  EXPECT_TRUE(GunzipString("", output));
  EXPECT_TRUE(output.empty());

  // The 4 MiB run of one letter shrinks to a tiny input, so an output buffer that starts at the
  // input's size has to grow many times.
  for (const std::string& data :
       {std::string(), std::string("hello, world"), std::string(4 << 20, 'z')}) {
    output = "stale";
    EXPECT_TRUE(GunzipString(Compress(data), output));
    EXPECT_EQ(output, data);
  }
}

TEST(GunzipTest, RefusesTruncatedDamagedAndForeignData) {
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "line " + std::to_string(i) + "\n";
  const std::string gzip = Compress(data);

  std::string damaged = gzip;
  damaged[damaged.size() - 6] ^= 0x55;  // inside the CRC-32 of the trailer
  std::string corrupt = gzip;
  // The gzip header written here takes 10 bytes, so byte 20 lies in the compressed data.
  corrupt[20] ^= 0xFF;
  const std::string cases[] = {
      gzip.substr(0, gzip.size() / 2),
      gzip.substr(0, gzip.size() - 1),
      gzip.substr(0, 5),
      damaged,
      corrupt,
      "plain text, not compressed",
      Compress(data, 15),  // zlib wrapper instead of gzip
  };
  for (const std::string& input : cases) {
    std::string output = "stale";
    EXPECT_FALSE(GunzipString(input, output)) << input.size();
    EXPECT_TRUE(output.empty());
  }
}

}  // namespace

TEST(GunzipTest, OutputBeyondTheCapIsRefused) {
  const std::string data(1 << 20, 'z');
  const std::string gzip = Compress(data);
  struct Case {
    size_t cap;
    bool inflates;
  };
  // The cap itself is still allowed: 1048576 bytes pass under a cap of 1048576 and fail under
  // 1048575.
  for (const Case c : {Case{data.size(), true}, Case{data.size() - 1, false}, Case{0, false},
                       Case{4096, false}}) {
    std::string output = "stale";
    bool overLimit = false;
    EXPECT_EQ(c.inflates, GunzipString(gzip, output, c.cap, &overLimit)) << c.cap;
    EXPECT_EQ(!c.inflates, overLimit) << c.cap;
    EXPECT_EQ(c.inflates ? data.size() : 0u, output.size()) << c.cap;
  }
  // A damaged stream is not taken for one over the cap.
  bool overLimit = true;
  std::string output;
  EXPECT_FALSE(GunzipString("plain text", output, 4, &overLimit));
  // The flag went in as true, so the call has to clear it.
  EXPECT_FALSE(overLimit);
}
