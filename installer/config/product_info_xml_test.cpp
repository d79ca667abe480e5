/*
 * Writes productInfo.xml through ConfigXml into a fresh temporary folder and parses it back,
 * comparing child elements by name, text and order. The tests vary the configuration and the facts
 * to show which elements appear, then look at the file itself: its mode, its owner, and what
 * happens when a link already lies at its path. The last test checks what is logged when a write
 * fails.
 */
#include "installer/config/product_info_xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/logger.h"
#include "foundation/xml/xml_parser.h"
#include "installer/config/config_xml.h"
#include "installer/log/installer_log.h"
#include "platform/session/console_user.h"
#include "tests/support/recording_log_target.h"

namespace {

using Elements = std::vector<std::pair<std::string, std::string>>;

class ProductInfoXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/product_info_test.XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/productInfo.xml";
    // Starts without a console user, so files keep the owner that wrote them unless a test sets
    // one.
    platform::SetConsoleUserForTesting(std::nullopt);
    config_.setValue("sapCode", "abcd");
    config_.setValue("locale", "fr_FR");
    config_.setValue("context_guid", "GUID-1");
    // Quotes, an ampersand and angle brackets have to survive being escaped on writing and parsed
    // on reading.
    config_.setValue("context_params", "a=1&b=\"2\" <x>");
    config_.setValue("isInAppInstaller", "true");
  }
  void TearDown() override {
    platform::ResetConsoleUserForTesting();
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // The root's children in order, as name and text.
  Elements Written() {
    // An element with children shows their texts joined together, so a list of products cannot be
    // told apart here; ReferenceProducts() reads them one by one.
    XMLParser parser;
    EXPECT_TRUE(parser.initWithXMLPath(path_));
    Elements elements;
    int32_t count = 0;
    ZDNodeList list = parser.getNodeListForXQuery("/product_info/*", &count);
    for (int32_t i = 0; i < count; ++i) {
      for (const auto& entry : parser.getMapOfNode(parser.getNodeAtIndexFromNodeList(list, i))) {
        elements.push_back(entry);
      }
    }
    return elements;
  }

  std::vector<std::string> ReferenceProducts() {
    XMLParser parser;
    EXPECT_TRUE(parser.initWithXMLPath(path_));
    std::vector<std::string> products;
    parser.stringValueListForXQuery("/product_info/refProductList/refProduct", products);
    return products;
  }

  bool Write(bool actionList, bool product, const ProductInfoFacts& facts) {
    return config_.writeProductInfoXml(path_, actionList, product, facts);
  }

  std::string folder_;
  std::string path_;
  ConfigXml config_;
};

TEST_F(ProductInfoXmlTest, InAppInstallerWithoutContextNames) {
  ProductInfoFacts facts;
  facts.translationModeEnabled = true;
  facts.referenceProducts = {"RMPX", "A&B"};
  ASSERT_TRUE(Write(true, true, facts));
  // The code set as "abcd" is expected in capitals. The reference products "RMPX" and "A&B" appear
  // joined as "RMPXA&B", and the action list is present although it is empty.
  EXPECT_EQ((Elements{{"SAPCode", "ABCD"},
                      {"skipTranslatedAppDialog", "true"},
                      {"refProductList", "RMPXA&B"},
                      {"actionList", ""},
                      {"locale", "fr_FR"},
                      {"context_guid", "GUID-1"},
                      {"context_params", "a=1&b=\"2\" <x>"},
                      {"context_com_name", "OVI"}}),
            Written());
  EXPECT_EQ((std::vector<std::string>{"RMPX", "A&B"}), ReferenceProducts());
  struct stat info {};
  ASSERT_EQ(0, stat(path_.c_str(), &info));
  // The mask keeps the set-id and sticky bits as well, so the mode must be 0644 and nothing more.
  EXPECT_EQ(0644u, info.st_mode & 07777);
}

TEST_F(ProductInfoXmlTest, ContextNamesUserGuidAndNoProduct) {
  config_.setValue("contextComName", "Panel");
  config_.setValue("contextSvcName", "Svc");
  config_.setValue("userGuid", "U-1");
  config_.setValue("actionList", "launch");
  ProductInfoFacts facts;
  ASSERT_TRUE(Write(false, false, facts));
  // Neither a product nor an action list was asked for, so the reference list comes first. The
  // user GUID appears because the file has not been handed over yet.
  EXPECT_EQ((Elements{{"refProductList", ""},
                      {"locale", "fr_FR"},
                      {"context_guid", "GUID-1"},
                      {"context_params", "a=1&b=\"2\" <x>"},
                      {"context_user_guid", "U-1"},
                      {"context_com_name", "Panel:OVI"},
                      {"context_svc_name", "Svc"}}),
            Written());

  facts.productInfoHandedOver = true;
  ASSERT_TRUE(Write(true, false, facts));
  const Elements written = Written();
  // Index 0 is still the reference product list, since the workflow is not in LAUNCH_ZDS.
  EXPECT_EQ("actionList", written[1].first);
  EXPECT_EQ("launch", written[1].second);
  for (const auto& [name, text] : written) EXPECT_NE("context_user_guid", name);
}

TEST_F(ProductInfoXmlTest, ProductRules) {
  struct Case {
    const char* label;
    const char* sapCode;
    const char* secondary;
    bool handedOver, launchOvd, launchZds;
    Elements head;  // the elements before "locale"
  };
  // SetUp makes this an in-app installer, so a handed-over file in LAUNCH_OVD loses its SAPCode,
  // while either condition alone keeps it. The cases in LAUNCH_ZDS expect no reference product
  // list.
  const std::vector<Case> cases = {
      {"desktop app only, no secondary", "RMPX", "", false, false, false, {{"refProductList", ""}}},
      {"desktop app only, secondary", "RMQT", "QRST", false, false, true, {{"SAPCode", "QRST"}}},
      {"handed over in LAUNCH_OVD", "ABCD", "", true, true, false, {{"refProductList", ""}}},
      {"handed over elsewhere", "ABCD", "", true, false, true, {{"SAPCode", "ABCD"}}},
      {"not handed over in LAUNCH_OVD", "ABCD", "", false, true, false,
       {{"SAPCode", "ABCD"}, {"refProductList", ""}}},
  };
  for (const Case& c : cases) {
    // The configuration is shared by all cases, so both codes are set each time; an empty
    // secondary code overwrites the one from the case before.
    config_.setValue("sapCode", c.sapCode);
    config_.setValue("secondarySapCode", c.secondary);
    ProductInfoFacts facts;
    facts.productInfoHandedOver = c.handedOver;
    facts.launchOvdState = c.launchOvd;
    facts.launchZdsState = c.launchZds;
    ASSERT_TRUE(Write(false, true, facts)) << c.label;
    Elements written = Written();
    // Cut to the length of the expected head, because the elements from "locale" on do not change
    // between the cases.
    written.resize(c.head.size());
    EXPECT_EQ(c.head, written) << c.label;
  }
}

TEST_F(ProductInfoXmlTest, GeneratesTheContextGuidItNames) {
  ConfigXml config;
  ASSERT_TRUE(config.writeProductInfoXml(path_, false, false, ProductInfoFacts{}));
  std::string generated;
  // The configuration was given no GUID, so writing the file made one. Asking again must return
  // that same GUID, or the file and later users of the configuration would disagree.
  const std::string guid = config.getOrCreateContextGuid(generated);
  EXPECT_EQ("true", generated);
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLPath(path_));
  std::string written;
  ASSERT_TRUE(parser.stringValueForXQuery("/product_info/context_guid", written));
  EXPECT_EQ(guid, written);
}

TEST_F(ProductInfoXmlTest, PlantedLinkIsReplacedNotFollowed) {
  const std::string victim = folder_ + "/victim";
  std::ofstream(victim) << "precious";
  // The content and the 0600 mode both serve as markers: a write through the link would change the
  // first, and a chmod through it the second.
  ASSERT_EQ(0, chmod(victim.c_str(), 0600));
  ASSERT_EQ(0, symlink(victim.c_str(), path_.c_str()));
  ASSERT_TRUE(Write(true, true, ProductInfoFacts{}));

  struct stat info {};
  // lstat looks at the path itself, where stat would also report a regular file if the link were
  // still there.
  ASSERT_EQ(0, lstat(path_.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  std::ifstream file(victim);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ("precious", content.str());
  ASSERT_EQ(0, stat(victim.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777);

  // A dangling link is replaced too.
  ASSERT_EQ(0, unlink(path_.c_str()));
  ASSERT_EQ(0, symlink((folder_ + "/nowhere").c_str(), path_.c_str()));
  ASSERT_TRUE(Write(true, true, ProductInfoFacts{}));
  ASSERT_EQ(0, lstat(path_.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // Following the dangling link would have created its target, so the target must still be absent.
  EXPECT_NE(0, access((folder_ + "/nowhere").c_str(), F_OK));
}

TEST_F(ProductInfoXmlTest, FileGoesToTheConsoleUser) {
  platform::ConsoleUser user;
  // The test's own user and group are used, because an unprivileged process may give a file to
  // itself but not to another user.
  user.uid = getuid();
  user.gid = getgid();
  platform::SetConsoleUserForTesting(user);
  ASSERT_TRUE(Write(false, true, ProductInfoFacts{}));
  struct stat info {};
  ASSERT_EQ(0, stat(path_.c_str(), &info));
  EXPECT_EQ(user.uid, info.st_uid);
  EXPECT_EQ(user.gid, info.st_gid);
}

TEST_F(ProductInfoXmlTest, FailuresAreLoggedUnderTheConfigCategory) {
  testing_support::RecordingLogTarget target("ProductInfoXmlTest");
  ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target));
  tarvo::Logger logger("ProductInfoXmlTest");
  SetInstallerLogger(&logger);
  // The parent folder does not exist, so the document is built in full and the failure comes on
  // saving.
  const std::string missing = folder_ + "/no/such/folder/productInfo.xml";
  EXPECT_FALSE(config_.writeProductInfoXml(missing, true, true, ProductInfoFacts{}));
  // XML 1.0 does not allow the character 0x01, so this write already fails when the locale is
  // added.
  config_.setValue("locale", std::string("bad\x01text"));
  EXPECT_FALSE(config_.writeProductInfoXml(path_, true, true, ProductInfoFacts{}));
  // The logger and the target are local to this test, so both are unhooked before they go out of
  // scope.
  SetInstallerLogger(nullptr);
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);

  const auto records = target.Records();
  // Each failed write leaves exactly one record, in the order of the calls.
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("Could not write xml at path=\"" + missing + "\"", records[0].message);
  EXPECT_EQ(tarvo::kLogLevelWarn, records[0].level);
  EXPECT_EQ("ConfigXml", records[0].component);
  EXPECT_EQ("NEVB", records[0].module);
  EXPECT_EQ("Could not add locale to the product info xml", records[1].message);
  // The second write stopped before saving, so no file was created at its path.
  EXPECT_NE(0, access(path_.c_str(), F_OK));
}

}  // namespace
