#ifndef FOUNDATION_SCRIPT_JS_HANDLES_H_
#define FOUNDATION_SCRIPT_JS_HANDLES_H_

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>
#include <vector>

struct JSStringDeleter {
  void operator()(OpaqueJSString* string) const { JSStringRelease(string); }
};
using JSStringPtr = std::unique_ptr<OpaqueJSString, JSStringDeleter>;

struct JSGlobalContextDeleter {
  void operator()(OpaqueJSContext* context) const { JSGlobalContextRelease(context); }
};
using JSGlobalContextPtr = std::unique_ptr<OpaqueJSContext, JSGlobalContextDeleter>;

// The engine's own UTF-8 conversions turn a text with one bad byte into an empty string and stop
// a result at a lone surrogate; ours keep every character and put U+FFFD in place of what cannot
// be represented.
JSStringPtr MakeJSString(const std::string& utf8);
std::string JSStringToUTF8(JSStringRef string);
// The text of any value, through the language's string conversion (which may run script code);
// empty when that conversion throws.
std::string JSValueToUTF8(JSContextRef context, JSValueRef value);

// Keeps values alive while only our heap refers to them: the engine's collector scans the stack,
// not our vectors.
class ProtectedValues {
 public:
  explicit ProtectedValues(JSContextRef context) : context_(context) {}
  ~ProtectedValues();
  ProtectedValues(const ProtectedValues&) = delete;
  ProtectedValues& operator=(const ProtectedValues&) = delete;

  void Add(JSValueRef value);
  const JSValueRef* data() const { return values_.data(); }
  size_t size() const { return values_.size(); }

 private:
  JSContextRef context_;
  std::vector<JSValueRef> values_;
};

#endif  // FOUNDATION_SCRIPT_JS_HANDLES_H_
