/*
 * Collects a request's headers as name and value pairs in sending order, then joins them into
 * lines. Defaults go in first, the caller's checked headers next and the computed Content-Length
 * last, so a later source overrides an earlier one.
 */
#include "foundation/http/http_request_lines.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "foundation/text/string_utils.h"

namespace {

using Field = std::pair<std::string, std::string>;

// A replaced field keeps its position but takes the new spelling and value.
void SetField(std::vector<Field>& fields, const std::string& name, const std::string& value) {
  const std::string lower = ToLowerCase(name);
  for (Field& field : fields) {
    if (ToLowerCase(field.first) == lower) {
      field = {name, value};
      return;
    }
  }
  fields.emplace_back(name, value);
}

bool IsSafeValue(const std::string& value) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

bool IsHTTPToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 &&
        std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool BuildRequestHeaderLines(const HTTPConnectorRequest& request, bool sendsBody,
                             std::vector<std::string>& lines) {
  std::vector<Field> fields;
  const auto setDefault = [&](const char* name, const char* value) {
    // An entry with an empty value also counts here, and the loop below skips it, so a caller can
    // suppress a default that way.
    if (request.headers.count(name) == 0) SetField(fields, name, value);
  };
  setDefault("User-Agent", "Orvane");
  setDefault("Content-Type", "text/xml; charset=utf-8");
  setDefault("Connection", "close");
  if (request.compression) setDefault("Accept-Encoding", "compress, gzip");
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || value.empty()) continue;
    if (!IsHTTPToken(name) || !IsSafeValue(value)) return false;
    SetField(fields, name, value);
  }
  if (sendsBody) {
    // Right-aligned in five characters, as the services have always received it.
    char length[32];
    std::snprintf(length, sizeof length, "%5zu", request.body.size());
    SetField(fields, "Content-Length", length);
  }
  // Reached only after every check has passed, so a false return leaves the caller's lines
  // untouched.
  lines.clear();
  for (const auto& [name, value] : fields) lines.push_back(name + ": " + value);
  return true;
}
