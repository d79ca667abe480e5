/*
 * Checks that script requests and replies come back from encoding and decoding with their bytes
 * unchanged, and that the decoders refuse a message that was cut, padded, or written for the other
 * direction.
 */
#include "foundation/script/script_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ScriptWireTest, RequestsAndRepliesRoundTripAnyBytes) {
  // The s suffix keeps the zero byte as part of the text; without it the string would end there
  // and the bytes after it would go untested.
  const ScriptRequest request{"function f(a) { return a; }\0\xff"s, "f", {"", "x\0y"s, "{}"}, 250};
  ScriptRequest decoded;
  ASSERT_TRUE(DecodeScriptRequest(EncodeScriptRequest(request), decoded));
  EXPECT_EQ(request.script, decoded.script);
  EXPECT_EQ(request.functionName, decoded.functionName);
  EXPECT_EQ(request.arguments, decoded.arguments);
  EXPECT_EQ(250, decoded.timeLimitMs);

  const ScriptReply reply{true, "answer\n", {{50, "first"}, {20, "second %s"}}};
  ScriptReply back;
  ASSERT_TRUE(DecodeScriptReply(EncodeScriptReply(reply), back));
  EXPECT_TRUE(back.returnedString);
  EXPECT_EQ("answer\n", back.result);
  ASSERT_EQ(2u, back.log.size());
  EXPECT_EQ(50, back.log[0].level);
  EXPECT_EQ("second %s", back.log[1].message);
}

TEST(ScriptWireTest, CutOrPaddedMessagesAreRefused) {
  const std::string reply = EncodeScriptReply({true, "answer", {{50, "line"}}});
  ScriptReply decoded;
  // The seven zero bytes are one short of a single 8-byte length.
  for (const std::string& bytes :
       {reply.substr(0, reply.size() - 1), reply + "x", std::string(), std::string(7, '\0')}) {
    EXPECT_FALSE(DecodeScriptReply(bytes, decoded)) << bytes.size();
  }
  ScriptRequest request;
  EXPECT_FALSE(DecodeScriptRequest(reply, request));
}

}  // namespace
