/*
 * Turns request texts into fields and values into reply texts. ParseForm cuts a form into pairs
 * and has FormDecode undo the escapes of each name and value; QueryFields feeds it the part of a
 * target behind the "?". HtmlEscape and XmlEscape share one loop and differ only in the
 * apostrophe. RandomToken passes random bytes through Base64Url, and OAuthError builds its body
 * and leaves the rest to JsonReply, which writes it with CompactJson.
 */
#include "emulator/web_text.h"

#include <json/reader.h>
#include <json/writer.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "foundation/text/text_checks.h"

namespace emulator {
namespace {

// Undoes "+" and "%XX"; false for a bad escape.
bool FormDecode(std::string_view text, std::string& decoded) {
  decoded.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end has i + 2 == size and gives -1, so
      // text[i + 2] is never read past the end.
      const int high = i + 2 < text.size() ? text_checks::HexDigitValue(text[i + 1]) : -1;
      const int low = high >= 0 ? text_checks::HexDigitValue(text[i + 2]) : -1;
      if (low < 0) return false;
      // "%2B" gives 2 * 16 + 11 = 43, a literal "+"; it is appended below without being looked at
      // again, so it does not become a blank.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    decoded.push_back(c);
  }
  return true;
}

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string Escape(std::string_view text, bool apostrophe) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass over the input: the "&" of an emitted reference is never escaped a second time.
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'':
        escaped += apostrophe ? "&#39;" : "'";
        break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace

FormFields ParseForm(std::string_view text) {
  FormFields fields;
  while (!text.empty()) {
    // Cutting at "&" comes before decoding, so an escaped "%26" stays part of its value. Without a
    // further "&", find gives npos and the pair is the whole rest.
    const std::string_view pair = text.substr(0, text.find('&'));
    const size_t equals = pair.find('=');
    std::string name, value;
    // A pair without "=" counts as a name with an empty value; one with an empty name is dropped.
    if (FormDecode(pair.substr(0, equals), name) &&
        (equals == std::string_view::npos || FormDecode(pair.substr(equals + 1), value)) &&
        !name.empty()) {
      // emplace leaves an existing entry alone, which is what makes the first value win.
      fields.emplace(std::move(name), std::move(value));
    }
    // The last pair has no "&" behind it, so size + 1 would exceed the text; remove_prefix must
    // not be given more than is there.
    text.remove_prefix(std::min(text.size(), pair.size() + 1));
  }
  return fields;
}

FormFields QueryFields(const std::string& target) {
  const size_t question = target.find('?');
  if (question == std::string::npos) return {};
  // A "#" is not treated as an end: "/p?x=%2Fy#z" gives x the value "/y#z".
  return ParseForm(std::string_view(target).substr(question + 1));
}

std::string Field(const FormFields& fields, const std::string& name) {
  const auto found = fields.find(name);
  return found == fields.end() ? "" : found->second;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    if (IsUnreserved(c)) {
      encoded.push_back(c);
    } else {
      // char may be signed; without the cast a byte such as 0xE2 would give a negative index. As
      // unsigned it splits into 14 and 2, "%E2".
      const auto byte = static_cast<unsigned char>(c);
      encoded += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return encoded;
}

std::string HtmlEscape(std::string_view text) { return Escape(text, true); }

std::string XmlEscape(std::string_view text) { return Escape(text, false); }

std::string Base64Url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four groups of six: "foo" is 0x666F6F, groups 25, 38, 61
    // and 47, "Zm9v".
    const uint32_t bits = static_cast<unsigned char>(bytes[i]) << 16 |
                          static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
    text += {kAlphabet[bits >> 18], kAlphabet[(bits >> 12) & 63], kAlphabet[(bits >> 6) & 63],
             kAlphabet[bits & 63]};
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left gives two characters, two bytes give three, with the missing low bits zero:
    // "f" becomes "Zg" and "fo" becomes "Zm8".
    uint32_t bits = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += {kAlphabet[bits >> 18], kAlphabet[(bits >> 12) & 63]};
    if (rest == 2) text.push_back(kAlphabet[(bits >> 6) & 63]);
  }
  return text;
}

std::string RandomToken(size_t bytes) {
  std::string random(bytes, '\0');
  // Without entropy nothing the services hand out could be trusted: stop rather than go on.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1) {
    std::fputs("zov-services: the system's random generator failed\n", stderr);
    std::abort();
  }
  return Base64Url(random);
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

bool ParseJson(std::string_view text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  // Without this JsonCpp accepts a text such as "{} x", stopping after the first value.
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

Reply JsonReply(int status, const Json::Value& value) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = ReplyBody::Text(CompactJson(value));
  return reply;
}

Reply OAuthError(int status, const std::string& error, const std::string& description) {
  Json::Value body(Json::objectValue);
  body["error"] = error;
  // The member is left out rather than sent empty.
  if (!description.empty()) body["error_description"] = description;
  return JsonReply(status, body);
}

Reply HtmlReply(int status, const std::string& html) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  reply.body = ReplyBody::Text(html);
  return reply;
}

Reply XmlReply(int status, std::string xml) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/xml"}};
  reply.body = ReplyBody::Text(std::move(xml));
  return reply;
}

Reply Redirect(const std::string& location) {
  Reply reply;
  reply.status = 302;
  reply.headers = {{"Location", location}, {"Cache-Control", "no-store"}};
  return reply;
}

}  // namespace emulator
