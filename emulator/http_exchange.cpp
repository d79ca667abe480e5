/*
 * Supplies the plain data helpers that requests and replies pass through: header lookup and
 * editing on a list, query parsing, and reply bodies that are read piece by piece. A ReplyBody is
 * made by Text or FileSlice, and Read then serves both kinds through the same offsets, so a sender
 * need not know which it holds. The reply makers at the end build on these for plain status
 * answers.
 */
#include "emulator/http_exchange.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "emulator/root_folder.h"

namespace emulator {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return "";
}

void RemoveHeader(HeaderList& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& header) { return SameName(header.first, name); });
}

std::multimap<std::string, std::string> QueryParameters(const std::string& target) {
  std::multimap<std::string, std::string> parameters;
  const size_t question = target.find('?');
  if (question == std::string::npos) return parameters;
  std::string_view query(target);
  query.remove_prefix(question + 1);
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    const size_t equals = pair.find('=');
    std::string key, value;
    // Without "=" the whole pair is the key and the value stays empty. The npos test must come
    // first: npos + 1 wraps to 0, which would make the whole pair its own value.
    if (PercentDecode(std::string(pair.substr(0, equals)), key) &&
        (equals == std::string_view::npos ||
         PercentDecode(std::string(pair.substr(equals + 1)), value))) {
      parameters.emplace(std::move(key), std::move(value));
    }
    // Drops the pair and its "&". For "a=1&b" that is 4 characters, then min(1, 2) = 1, as the
    // last pair has no "&" and removing more than is left is undefined.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
  }
  return parameters;
}

void SetHeader(HeaderList& headers, const std::string& name, std::string value) {
  RemoveHeader(headers, name);
  headers.emplace_back(name, std::move(value));
}

ReplyBody ReplyBody::Text(std::string text) {
  ReplyBody body;
  body.text_ = std::move(text);
  return body;
}

ReplyBody ReplyBody::FileSlice(std::shared_ptr<const ScopedFd> file, uint64_t offset,
                               uint64_t length) {
  ReplyBody body;
  body.file_ = std::move(file);
  body.fileOffset_ = offset;
  body.length_ = length;
  return body;
}

bool ReplyBody::Read(uint64_t offset, size_t length, std::string& out) const {
  out.clear();
  if (offset >= size()) return length == 0;
  // Clamped to the body's end: 5 bytes asked at offset 8 of 10 gives 2.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, size() - offset));
  if (!file_) {
    out = text_.substr(static_cast<size_t>(offset), wanted);
    return true;
  }
  out.resize(wanted);
  size_t done = 0;
  while (done < wanted) {
    // pread takes its position as an argument, so copies of a body that share the descriptor do
    // not move each other's place. One call may return fewer bytes than asked, hence the loop.
    const ssize_t got = pread(file_->Get(), out.data() + done, wanted - done,
                              static_cast<off_t>(fileOffset_ + offset + done));
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank since it was opened ends the reply early rather than padding it.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

Reply StatusReply(int status, std::string text) {
  Reply reply;
  reply.status = status;
  if (!text.empty()) {
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.body = ReplyBody::Text(std::move(text));
  }
  return reply;
}

Reply MethodNotAllowed(std::string allowed) {
  Reply reply = StatusReply(405);
  reply.headers.emplace_back("Allow", std::move(allowed));
  return reply;
}

}  // namespace emulator
