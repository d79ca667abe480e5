/*
 * Converts script requests and replies to bytes and back. Both are a flat run of fields, each an
 * 8-byte length followed by that many bytes, with numbers sent as decimal text and lists preceded
 * by their count. Nothing in the bytes names a field, so each encoder and its decoder must keep
 * the same order. After a failed decode the output may be partly filled.
 */
#include "foundation/script/script_wire.h"

#include <charconv>

namespace {

class Writer {
 public:
  void Field(std::string_view bytes) {
    uint64_t length = bytes.size();
    // Lowest byte first: 300 is written as 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i, length >>= 8) out_ += static_cast<char>(length & 0xff);
    out_.append(bytes);
  }
  void Number(int64_t value) { Field(std::to_string(value)); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Field(std::string& field) {
    if (bytes_.size() < 8) return false;
    uint64_t length = 0;
    // Without the unsigned cast, a byte above 7F could be sign-extended and overwrite the higher
    // bits.
    for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes_[i]);
    bytes_.remove_prefix(8);
    // Compared with what is left before anything is copied, so a cut-off or absurd length is
    // refused.
    if (length > bytes_.size()) return false;
    field.assign(bytes_.substr(0, length));
    bytes_.remove_prefix(length);
    return true;
  }
  bool Number(int64_t& value) {
    std::string text;
    if (!Field(text)) return false;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be one number in range: "12x" and an empty field are refused.
    return status == std::errc() && end == text.data() + text.size();
  }
  bool AtEnd() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

}  // namespace

std::string EncodeScriptRequest(const ScriptRequest& request) {
  Writer writer;
  writer.Field(request.script);
  writer.Field(request.functionName);
  writer.Number(request.timeLimitMs);
  writer.Number(static_cast<int64_t>(request.arguments.size()));
  for (const std::string& argument : request.arguments) writer.Field(argument);
  return writer.Take();
}

bool DecodeScriptRequest(std::string_view bytes, ScriptRequest& request) {
  Reader reader(bytes);
  int64_t count = 0;
  if (!reader.Field(request.script) || !reader.Field(request.functionName) ||
      !reader.Number(request.timeLimitMs) || !reader.Number(count) || count < 0) {
    return false;
  }
  request.arguments.clear();
  // The count is not used to reserve memory; one that is too large fails at the first absent
  // field.
  for (int64_t i = 0; i < count; ++i) {
    std::string argument;
    if (!reader.Field(argument)) return false;
    request.arguments.push_back(std::move(argument));
  }
  // Left-over bytes mean the two sides disagree about the layout, so they count as failure.
  return reader.AtEnd();
}

std::string EncodeScriptReply(const ScriptReply& reply) {
  Writer writer;
  writer.Number(reply.returnedString ? 1 : 0);
  writer.Field(reply.result);
  writer.Number(static_cast<int64_t>(reply.log.size()));
  for (const ScriptLogLine& line : reply.log) {
    writer.Number(line.level);
    writer.Field(line.message);
  }
  return writer.Take();
}

bool DecodeScriptReply(std::string_view bytes, ScriptReply& reply) {
  Reader reader(bytes);
  int64_t returned = 0;
  int64_t count = 0;
  if (!reader.Number(returned) || !reader.Field(reply.result) || !reader.Number(count) ||
      count < 0) {
    return false;
  }
  // Any number other than 1 counts as no string returned.
  reply.returnedString = returned == 1;
  reply.log.clear();
  for (int64_t i = 0; i < count; ++i) {
    ScriptLogLine line;
    int64_t level = 0;
    if (!reader.Number(level) || !reader.Field(line.message)) return false;
    line.level = static_cast<int>(level);
    reply.log.push_back(std::move(line));
  }
  return reader.AtEnd();
}
