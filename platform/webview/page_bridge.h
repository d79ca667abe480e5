#ifndef PLATFORM_WEBVIEW_PAGE_BRIDGE_H_
#define PLATFORM_WEBVIEW_PAGE_BRIDGE_H_

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace platform {

// The script-message handler every bridged page posts to.
inline constexpr char kBridgeHandlerName[] = "zovPageBridge";

// A fresh random nonce (32 hexadecimal digits); empty when the system gives no randomness.
std::string NewBridgeNonce();

// True for a plain script identifier (letters, digits, "_" and "$", not starting with a digit).
bool IsScriptIdentifier(const std::string& name);

// The user script that defines the script object `objectName` (a script identifier): any method
// called on it posts [nonce, method, arguments as texts...] to the bridge handler, undefined and
// null arguments as empty texts. The nonce stays inside the script's closure.
std::string BridgeScript(const std::string& objectName, const std::string& nonce);

// Reads a posted message: an array of texts whose first is `nonce` and second the method.
// False for anything else.
bool ReadBridgeMessage(JSCValue* message, const std::string& nonce, std::string& method,
                       std::vector<std::string>& args);

// Calls the page function `function` with (name, data); both texts are made valid UTF-8 and
// passed as arguments, never as script text. A page without the function ignores the call.
void CallPageFunction(WebKitWebView* view, const std::string& function, const std::string& name,
                      const std::string& data);

}  // namespace platform

#endif  // PLATFORM_WEBVIEW_PAGE_BRIDGE_H_
