/*
 * Carries calls both ways between a page and the application. The nonce from NewBridgeNonce is
 * written into the script that BridgeScript builds; page calls come back as arrays of texts that
 * start with it, and ReadBridgeMessage accepts only those whose nonce matches. In the other
 * direction, CallPageFunction runs a fixed script body that receives the texts as arguments.
 */
#include "platform/webview/page_bridge.h"

#include <sys/random.h>

#include <cstdio>

namespace platform {

std::string NewBridgeNonce() {
  unsigned char bytes[16];
  // A short read counts as a failure too; ReadBridgeMessage refuses an empty nonce, so no message
  // gets through then.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
  std::string nonce;
  for (unsigned char byte : bytes) {
    // Room for two digits and the terminating NUL: byte 10 becomes "0a", and 16 bytes give 32
    // digits.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    nonce += hex;
  }
  return nonce;
}

bool IsScriptIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$';
    if (!ok) return false;
  }
  return true;
}

// Both texts go into the script unescaped, so objectName must pass IsScriptIdentifier first. A
// page call open("a", null) on the object posts [nonce, "open", "a", ""].
std::string BridgeScript(const std::string& objectName, const std::string& nonce) {
  return std::string("(function () {\n") + "  const handler = window.webkit.messageHandlers." +
         kBridgeHandlerName + ";\n" +
         "  const post = handler.postMessage.bind(handler);\n"
         "  const nonce = \"" +
         nonce +
         "\";\n"
         "  const text = (v) => (v === undefined || v === null) ? \"\" : String(v);\n"
         "  const object = new Proxy({}, {\n"
         "    get(target, name) {\n"
         "      if (typeof name !== \"string\") return undefined;\n"
         "      return (...args) => { post([nonce, name, ...args.map(text)]); };\n"
         "    },\n"
         "  });\n"
         "  Object.defineProperty(window, \"" +
         objectName +
         "\", {value: object});\n"
         "})();\n";
}

bool ReadBridgeMessage(JSCValue* message, const std::string& nonce, std::string& method,
                       std::vector<std::string>& args) {
  if (nonce.empty() || message == nullptr || !jsc_value_is_array(message)) return false;
  std::vector<std::string> texts;
  JSCValue* length = jsc_value_object_get_property(message, "length");
  const int count = jsc_value_to_int32(length);
  g_object_unref(length);
  for (int i = 0; i < count; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(message, i);
    const bool isText = jsc_value_is_string(item);
    if (isText) {
      char* value = jsc_value_to_string(item);
      texts.emplace_back(value);
      g_free(value);
    }
    g_object_unref(item);
    if (!isText) return false;
  }
  // The size is checked first because texts[0] and texts[1] need two entries. The outputs are
  // written only past this point, so a refused message leaves method and args unchanged.
  if (texts.size() < 2 || texts[0] != nonce) return false;
  method = texts[1];
  args.assign(texts.begin() + 2, texts.end());
  return true;
}

namespace {

// GVariant strings must be valid UTF-8, so invalid bytes are replaced before a text is inserted.
std::string ValidUtf8(const std::string& text) {
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

}  // namespace

void CallPageFunction(WebKitWebView* view, const std::string& function, const std::string& name,
                      const std::string& data) {
  static constexpr char kBody[] =
      "const f = globalThis[fn]; if (typeof f === \"function\") f(name, data);";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "fn", "s", ValidUtf8(function).c_str());
  g_variant_dict_insert(&arguments, "name", "s", ValidUtf8(name).c_str());
  g_variant_dict_insert(&arguments, "data", "s", ValidUtf8(data).c_str());
  webkit_web_view_call_async_javascript_function(view, kBody, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace platform
