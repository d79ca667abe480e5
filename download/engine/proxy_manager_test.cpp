/*
 * Checks that a snapshot keeps its old proxy after the settings change, while the next gProxyDict
 * call sees the new one.
 */
#include "download/engine/proxy_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace dle {
namespace {

TEST(ProxyManagerTest, AChangeReachesTheNextStreamOnly) {
  std::string proxy = "http://one:3128";
  // Captures proxy by reference, so the assignment below changes what the next read returns.
  ProxyManager manager([&] {
    return platform::ReadProxySettings([&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "http_proxy") return proxy;
      return std::nullopt;
    });
  });
  const auto first = manager.gProxyDict();
  proxy = "http://two:3128";
  const auto second = manager.gProxyDict();
  EXPECT_EQ(first->ProxyFor("http://host/a"), "http://one:3128");
  EXPECT_EQ(second->ProxyFor("http://host/a"), "http://two:3128");
}

}  // namespace
}  // namespace dle
