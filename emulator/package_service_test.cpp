#include "emulator/package_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emulator/emulator_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;

constexpr char kCatalogue[] =
    "<applications><cdn><secure>{{BASE_URL}}</secure></cdn>"
    "<application><name>OVWUR</name></application></applications>";

std::string Query(const std::string& parameters) {
  return std::string(emulator::kPackageServicePath) + "?" + parameters;
}

TEST_F(EmulatorTest, PackageServiceAnswersTheQueryWithTheCatalogueNamingItself) {
  Write("applications.xml", kCatalogue);

  for (const char* parameters : {"name=Orvane&name=OVWUR&osVersion=12.4.1&platform=osx10",
                                 "name=Orvane&name=OVWUR&platform=macarm64&version=3.1.0"}) {
    const CurlReply reply = Get(Query(parameters));

    EXPECT_EQ(reply.status, 200) << parameters;
    EXPECT_THAT(reply.headers, HasSubstr("Content-Type: application/xml\r\n"));
    EXPECT_EQ(reply.body, "<applications><cdn><secure>" + server_->BaseUrl() +
                              "</secure></cdn><application><name>OVWUR</name></application>"
                              "</applications>");
  }
}

TEST_F(EmulatorTest, PackageServiceRefusesAnIncompleteQuery) {
  Write("applications.xml", kCatalogue);
  struct Case {
    const char* parameters;
    const char* missing;
  };
  const Case cases[] = {
      {"name=Orvane&osVersion=12.4.1&platform=osx10", "name=OVWUR"},
      {"name=Orvane&name=OVWUR&osVersion=12.4.1", "platform"},
      {"name=Orvane&name=OVWUR&platform=osx10&osVersion=", "osVersion or version"},
      {"", "name=Orvane, name=OVWUR, platform, osVersion or version"},
  };
  for (const Case& c : cases) {
    const CurlReply reply = Get(Query(c.parameters));

    EXPECT_EQ(reply.status, 400) << c.parameters;
    EXPECT_THAT(reply.body, HasSubstr(std::string("lacks ") + c.missing + "\n")) << c.parameters;
  }
}

TEST_F(EmulatorTest, PackageServiceWithoutACatalogueAnswers404) {
  const CurlReply reply = Get(Query("name=Orvane&name=OVWUR&osVersion=1.2.3&platform=osx10"));

  EXPECT_EQ(reply.status, 404);
  EXPECT_THAT(reply.body, HasSubstr("applications.xml"));
}

TEST_F(EmulatorTest, HealthCheckAnswersHeadAndGet) {
  const CurlReply head = Send({.method = "HEAD", .url = emulator::kHealthCheckPath});
  const CurlReply get = Get(emulator::kHealthCheckPath);
  const CurlReply post = Send({.method = "POST", .url = emulator::kHealthCheckPath, .body = "x"});

  EXPECT_EQ(head.code, CURLE_OK);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(post.status, 405);
}

}  // namespace
}  // namespace emulator_test
