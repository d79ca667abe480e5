/*
 * Checks the packet texts by building and parsing them in turn, and by parsing hand-written XML
 * that the builders do not produce. The structs are compared whole, so a lost or swapped field
 * fails a round trip, and a default struct stands for nothing read.
 */
#include "installer/ipc/message_gateway_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageGatewayPacketsTest, StartupDataKeepsItsValuesAndOrder) {
  // The user GUID carries markup characters, so the round trip also covers their escaping.
  const GatewayInitData data{"/tmp/x", "helper-pipe", "SESSION", "true", "GUID <&>",
                             "level", "code", "DE", "CTX", "false"};
  const std::string text = BuildInitDataXml(data);
  EXPECT_EQ(ParseInitDataXml(text), data);

  const std::vector<std::string> order{"tempLocation", "installHelperPipeName", "sessionId",
                                       "isEDTWorkflow", "userGuid", "userServiceLevel",
                                       "userServiceCode", "countryCode", "contextGUID",
                                       "contextInit"};
  // Each position must exceed the one before; the first can pass against 0 because the root tag
  // precedes it.
  size_t last = 0;
  for (const std::string& name : order) {
    const size_t at = text.find("<" + name + ">");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // Starting after the XML declaration, the first tag must be the root.
  EXPECT_EQ(text.find("<init>"), text.find('<', text.find("?>") + 2));
}

TEST(MessageGatewayPacketsTest, PageMessagesAndProxyDataRoundTrip) {
  const GatewayPageMessage message{"proxyLogin", R"({"a":"<b>"})"};
  EXPECT_EQ(ParsePageMessageXml(BuildPageMessageXml(message)), message);
  for (const bool remember : {true, false}) {
    const GatewayProxyData data{"user", "p&ss<", remember};
    EXPECT_EQ(ParseProxyDataXml(BuildProxyDataXml(data)), data);
  }
}

TEST(MessageGatewayPacketsTest, OnlyTheExactTextTrueRemembers) {
  const struct {
    const char* text;
    bool remember;
  } cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {"", false}};
  for (const auto& c : cases) {
    // Written by hand because the builder emits only lower-case true or false.
    const std::string xml = std::string("<proxydata><username>u</username><password>p</password>") +
                            "<remember>" + c.text + "</remember></proxydata>";
    EXPECT_EQ(ParseProxyDataXml(xml).remember, c.remember) << c.text;
  }
}

TEST(MessageGatewayPacketsTest, MalformedTextsGiveEmptyValues) {
  // The third text is well formed but has the wrong root; the last defines an entity, whose value
  // must not come through.
  for (const std::string text :
       {"", "not xml", "<other><sessionId>x</sessionId></other>", "<init><sessionId>x</init>",
        "<!DOCTYPE init [<!ENTITY e \"x\">]><init><sessionId>&e;</sessionId></init>"}) {
    EXPECT_EQ(ParseInitDataXml(text), GatewayInitData{}) << text;
    EXPECT_EQ(ParsePageMessageXml(text), GatewayPageMessage{}) << text;
  }
  // The username's characters are all there, yet the cut-off closing tag must discard them.
  EXPECT_EQ(ParseProxyDataXml("<proxydata><username>u</username"), GatewayProxyData{});
}

}  // namespace
