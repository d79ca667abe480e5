/*
 * Answers GET and HEAD from the files of a root folder, with the whole file, one part of it, or a
 * refusal of the range. The method is checked first, then the file is opened, and only then is the
 * range read, since its bounds depend on the file's size. The ETag ties a range sent with If-Range
 * to the version being served.
 */
#include "emulator/cdn_service.h"

#include <time.h>

#include <cstdio>

#include "emulator/byte_range.h"

namespace emulator {
namespace {

// Hex time and size inside the quotes that belong to an ETag; a file of 10 bytes ends it with
// "-a". Two 64-bit numbers take at most 32 digits, so the buffer cannot be too short.
std::string StrongETag(const ServedFile& file) {
  char tag[64];
  std::snprintf(tag, sizeof(tag), "\"%llx-%llx\"", static_cast<unsigned long long>(file.modifiedNs),
                static_cast<unsigned long long>(file.size));
  return tag;
}

std::string HttpDate(int64_t nanoseconds) {
  const time_t seconds = static_cast<time_t>(nanoseconds / 1'000'000'000);
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  // English names come from tables because HTTP dates must not follow the locale, as strftime
  // would.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

std::string ContentTypeOf(const std::string& path) {
  return path.ends_with(".xml") ? "application/xml" : "application/octet-stream";
}

Reply CdnService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "GET" && request.method != "HEAD") return MethodNotAllowed("GET, HEAD");
  ServedFile file;
  if (root_.OpenFile(request.path, file) != ServeFailure::kNone) return StatusReply(404);

  const std::string etag = StrongETag(file);
  Reply reply;
  reply.headers = {{"Content-Type", ContentTypeOf(request.path)},
                   {"ETag", etag},
                   {"Last-Modified", HttpDate(file.modifiedNs)},
                   {"Accept-Ranges", "bytes"}};
  ByteRange range;
  const std::string ifRange = request.Header("If-Range");
  // A range only holds for the version of the file the client already has part of.
  if (!request.range.empty() && (ifRange.empty() || ifRange == etag)) {
    range = ParseByteRange(request.range, file.size);
  }
  const std::string size = std::to_string(file.size);
  switch (range.kind) {
    case ByteRange::Kind::kWhole:
      reply.body = ReplyBody::FileSlice(file.fd, 0, file.size);
      break;
    case ByteRange::Kind::kPart:
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                      std::to_string(range.last) + "/" + size);
      // Both bounds are inclusive, hence the + 1: bytes 2 to 5 are 5 - 2 + 1 = 4 bytes.
      reply.body = ReplyBody::FileSlice(file.fd, range.first, range.last - range.first + 1);
      break;
    case ByteRange::Kind::kUnsatisfiable:
      reply.status = 416;
      // No part was chosen, so a star takes the place of the bounds and only the size is told.
      reply.headers.emplace_back("Content-Range", "bytes */" + size);
      break;
  }
  return reply;
}

}  // namespace emulator
