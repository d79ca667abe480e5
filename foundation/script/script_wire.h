#ifndef FOUNDATION_SCRIPT_SCRIPT_WIRE_H_
#define FOUNDATION_SCRIPT_SCRIPT_WIRE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the installer and its script runner process exchange over the runner's standard input
// and output: one request in, one reply out. Every field is its length (8 bytes, little-endian)
// and its bytes, so any text passes unchanged.

struct ScriptRequest {
  std::string script;
  std::string functionName;
  std::vector<std::string> arguments;
  int64_t timeLimitMs = 0;
};

struct ScriptLogLine {
  int level = 0;
  std::string message;
};

struct ScriptReply {
  bool returnedString = false;
  std::string result;
  std::vector<ScriptLogLine> log;  // in the order written
};

std::string EncodeScriptRequest(const ScriptRequest& request);
// False for anything EncodeScriptRequest did not write.
bool DecodeScriptRequest(std::string_view bytes, ScriptRequest& request);

std::string EncodeScriptReply(const ScriptReply& reply);
bool DecodeScriptReply(std::string_view bytes, ScriptReply& reply);

#endif  // FOUNDATION_SCRIPT_SCRIPT_WIRE_H_
