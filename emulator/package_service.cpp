#include "emulator/package_service.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace emulator {
namespace {

// The key with this value, or with any non-empty value when `value` is empty.
bool HasValue(const std::multimap<std::string, std::string>& parameters, const std::string& key,
              const std::string& value) {
  const auto [first, last] = parameters.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (value.empty() ? !it->second.empty() : it->second == value) return true;
  }
  return false;
}

// What the catalogue query lacks, "" when it is complete.
std::string MissingFromQuery(const std::string& target) {
  const auto parameters = QueryParameters(target);
  std::vector<std::string> missing;
  if (!HasValue(parameters, "name", "Orvane")) missing.push_back("name=Orvane");
  if (!HasValue(parameters, "name", "OVWUR")) missing.push_back("name=OVWUR");
  if (!HasValue(parameters, "platform", "")) missing.push_back("platform");
  if (!HasValue(parameters, "osVersion", "") && !HasValue(parameters, "version", "")) {
    missing.push_back("osVersion or version");
  }
  std::string text;
  for (const auto& item : missing) text += (text.empty() ? "" : ", ") + item;
  return text;
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool IsReadOnly(const std::string& method) { return method == "GET" || method == "HEAD"; }

}  // namespace

Reply PackageService::Answer(const RecordedRequest& request, const ServerInfo& server) {
  if (!IsReadOnly(request.method)) return MethodNotAllowed("GET, HEAD");
  const std::string missing = MissingFromQuery(request.target);
  if (!missing.empty()) return StatusReply(400, "the catalogue query lacks " + missing + "\n");
  ServedFile file;
  std::string catalogue;
  if (root_.OpenFile(std::string("/") + kCatalogueFileName, file) != ServeFailure::kNone ||
      !ReplyBody::FileSlice(file.fd, 0, file.size).Read(0, file.size, catalogue)) {
    return StatusReply(404, std::string("no ") + kCatalogueFileName + " in the served folder\n");
  }
  ReplaceAll(catalogue, kBaseUrlPlaceholder, server.baseUrl);
  Reply reply;
  reply.headers = {{"Content-Type", "application/xml"}};
  reply.body = ReplyBody::Text(std::move(catalogue));
  return reply;
}

Reply HealthCheckService::Answer(const RecordedRequest& request, const ServerInfo&) {
  return IsReadOnly(request.method) ? StatusReply(200) : MethodNotAllowed("GET, HEAD");
}

}  // namespace emulator
