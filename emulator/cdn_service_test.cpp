/*
 * Drives the CDN service over HTTP against a small folder of files and checks status, headers and
 * body together. Most requests go through curl; the test of refused paths writes its requests by
 * hand. Requests that should be refused are followed, where it matters, by one that must still
 * work, so a service that refused everything would fail too.
 */
#include "emulator/cdn_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "emulator/emulator_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Looks for the name right after a line break, so it is not found inside another header's name or
// value. The 4 skips that "\r\n" and the ": " after the name. The name must match in case, and a
// missing header reads as "", the same as an empty one.
std::string HeaderValue(const std::string& headers, const std::string& name) {
  const size_t at = headers.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 4;
  return headers.substr(start, headers.find("\r\n", start) - start);
}

class CdnServiceTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // Each digit equals its own offset, so a body shows by itself which bytes were served.
    Write("pkg/asset.bin", "0123456789");
    Write("pkg/manifest.xml", "<manifest/>");
  }
};

TEST_F(CdnServiceTest, ServesAFileWithItsTypeLengthAndAStrongETag) {
  const CurlReply asset = Get("/pkg/asset.bin");
  const CurlReply manifest = Get("/pkg/manifest.xml");

  EXPECT_EQ(asset.status, 200);
  EXPECT_EQ(asset.body, "0123456789");
  EXPECT_EQ(HeaderValue(asset.headers, "Content-Length"), "10");
  EXPECT_EQ(HeaderValue(asset.headers, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(HeaderValue(asset.headers, "Accept-Ranges"), "bytes");
  // The size, 10, is "a" in hex. The part before the dash comes from the modification time and
  // differs from run to run, so only its form is checked.
  EXPECT_THAT(HeaderValue(asset.headers, "ETag"), ::testing::MatchesRegex("\"[0-9a-f]+-a\""));
  EXPECT_THAT(asset.headers, HasSubstr("Last-Modified: "));
  EXPECT_EQ(manifest.body, "<manifest/>");
  EXPECT_EQ(HeaderValue(manifest.headers, "Content-Type"), "application/xml");
}

TEST_F(CdnServiceTest, HeadGivesTheHeadOfGetWithoutTheBody) {
  const CurlReply get = Get("/pkg/asset.bin");
  const CurlReply head = Send({.method = "HEAD", .url = "/pkg/asset.bin"});

  ASSERT_EQ(head.code, CURLE_OK);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length is still that of the file, although no body follows.
  EXPECT_EQ(HeaderValue(head.headers, "Content-Length"), "10");
  EXPECT_EQ(HeaderValue(head.headers, "ETag"), HeaderValue(get.headers, "ETag"));
}

TEST_F(CdnServiceTest, AnswersOneRangeWithItsContentRange) {
  struct Case {
    const char* range;
    long status;
    const char* body;
    const char* contentRange;
  };
  // A range that is refused and one that is ignored look different: "bytes=10-" starts just past
  // the last offset, 9, and gets 416, while several ranges or a malformed one get 200 and the
  // whole file without a Content-Range.
  const Case cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=8-", 206, "89", "bytes 8-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=0-99", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=0-1,3-4", 200, "0123456789", ""},
      // Malformed ranges are ignored.
      {"bytes=5-2", 200, "0123456789", ""},
      {"bytes=abc", 200, "0123456789", ""},
      {"items=1-2", 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    const CurlReply reply = Get("/pkg/asset.bin", {std::string("Range: ") + c.range});
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.body, c.body) << c.range;
    EXPECT_EQ(HeaderValue(reply.headers, "Content-Range"), c.contentRange) << c.range;
    // Checked against the body that arrived, so a part must announce its own length and not the
    // file's, and the 416 must announce 0.
    EXPECT_EQ(HeaderValue(reply.headers, "Content-Length"), std::to_string(reply.body.size()))
        << c.range;
  }
  // Each row sends one request, so the log must hold as many as the table has rows.
  EXPECT_EQ(server_->requests().CountTo("/pkg/asset.bin"), std::size(cases));
}

TEST_F(CdnServiceTest, RangeHoldsOnlyForTheVersionNamedByIfRange) {
  const std::string etag = HeaderValue(Get("/pkg/asset.bin").headers, "ETag");

  const CurlReply same = Get("/pkg/asset.bin", {"Range: bytes=5-", "If-Range: " + etag});
  // "old" is a well-formed ETag in quotes that merely differs, so the range is dropped because of
  // the version and not because of a syntax error.
  const CurlReply other = Get("/pkg/asset.bin", {"Range: bytes=5-", "If-Range: \"old\""});

  EXPECT_EQ(same.status, 206);
  EXPECT_EQ(same.body, "56789");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, "0123456789");
}

TEST_F(CdnServiceTest, ETagChangesWithTheFile) {
  const std::string before = HeaderValue(Get("/pkg/asset.bin").headers, "ETag");
  // The new content is one byte longer, so the tag differs by its size even when both writes fall
  // on the same modification time.
  Write("pkg/asset.bin", "01234567890");

  EXPECT_NE(HeaderValue(Get("/pkg/asset.bin").headers, "ETag"), before);
}

TEST_F(CdnServiceTest, ServesNothingOutsideItsFolder) {
  file_test::WriteFile(folder_ / "secret", "outside");
  file_test::MakeFolder(folder_ / "elsewhere");
  file_test::WriteFile(folder_ / "elsewhere/file", "outside too");
  ASSERT_EQ(symlink((folder_ / "secret").c_str(), (root_ + "/link-out").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", (root_ + "/pkg/folder-out").c_str()), 0);
  ASSERT_EQ(symlink("asset.bin", (root_ + "/pkg/link-in").c_str()), 0);

  // Climbing by dots is tried plain and percent-encoded, with hex digits in both cases. Folders,
  // doubled slashes, an encoded null byte and a broken escape must get the same 404 as a file that
  // does not exist.
  for (const char* path : {"/../secret", "/pkg/../../secret", "/%2e%2e/secret",
                           "/pkg/%2E%2E/%2e%2e/secret", "/link-out", "/pkg/folder-out/file",
                           "/pkg/./asset.bin", "/pkg//asset.bin", "/pkg", "/", "/pkg/asset.bin%00",
                           "/pkg/asset.bin%zz"}) {
    // Sent as raw text because curl would by default resolve the dot segments itself before
    // sending, and the service would not see them.
    const std::string reply = SendRaw(std::string("GET ") + path +
                                      " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 404")) << path;
    // Both files outside the folder contain this word, so one search covers them.
    EXPECT_THAT(reply, Not(HasSubstr("outside"))) << path;
  }
  // A link that stays inside the folder and an escaped dot within a name are still served, so
  // neither links nor escapes are refused as such.
  EXPECT_EQ(Get("/pkg/link-in").body, "0123456789");
  EXPECT_EQ(Get("/pkg/asset%2Ebin").body, "0123456789");
}

TEST_F(CdnServiceTest, RefusesMethodsThatWouldChangeFiles) {
  const CurlReply reply = Send({.method = "PUT", .url = "/pkg/asset.bin", .body = "x"});

  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(HeaderValue(reply.headers, "Allow"), "GET, HEAD");
  // The content is read again to show that the refused PUT left the file as it was.
  EXPECT_EQ(Get("/pkg/asset.bin").body, "0123456789");
}

}  // namespace
}  // namespace emulator_test
