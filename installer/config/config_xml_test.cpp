/*
 * Pins down how the configuration behaves from layering to derived values, with a fresh ConfigXml
 * in each test or table row so that nothing carries over between them. Layers are laid through the
 * same public calls the installer uses, loadConfigXml, applyEmbeddedJson and the setters, and the
 * result is read back through the getters. Tables pair an input with the expected reading and
 * print the input on failure. The last test needs ZOV_SOURCE_DIR in the process environment,
 * because it reads the real config.xml from the source tree; the others are self-contained.
 */
#include "installer/config/config_xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Covers what counts as a value in the XML: children of the root do, while the root's attribute,
// the comment and the loose text are passed over.
TEST(ConfigXmlTest, LoadTakesRootChildrenFirstOneWinning) {
  ConfigXml config;
  ASSERT_TRUE(config.loadConfigXml(
      "<config ignored=\"1\"><sapCode>abcd</sapCode><!-- note -->loose"
      "<sapCode>second</sapCode><productName>Zelvo &amp; \"Orvane\" &lt;X&gt;</productName>"
      "<version><major>5</major>.<minor>1</minor></version></config>"));
  // Shows two rules at once: the first of the two sapCode elements is kept, and the getter
  // upper-cases "abcd".
  EXPECT_EQ("ABCD", config.getSapCode());
  EXPECT_EQ("Zelvo & \"Orvane\" <X>", config.getProductName());
  // The text inside a nested element is joined in document order: "5" from major, "." between the
  // elements and "1" from minor.
  EXPECT_EQ("5.1", config.getVersion());

  // A second load replaces the map; a malformed one changes nothing.
  ASSERT_TRUE(config.loadConfigXml("<config><locale>fr_FR</locale></config>"));
  EXPECT_EQ("", config.getSapCode());
  // Each text breaks a different rule: no document, an unclosed root, a mismatched end tag, no
  // element, and two roots.
  for (const char* bad : {"", "<config>", "<config></conf>", "text", "<a/><b/>"}) {
    EXPECT_FALSE(config.loadConfigXml(bad)) << bad;
  }
  // The locale from the last good load must outlive all five failed ones, which shows that parsing
  // does not touch the map before it succeeds.
  EXPECT_EQ("fr_FR", config.getLocale());
}

// Walks one object through the layers in the installer's order: bundle, payload, signed property,
// command-line option. The environment is set by each in turn, going from PROD to QE to STG to
// TEST.
TEST(ConfigXmlTest, LayersApplyInOrderEachOverridingTheLast) {
  ConfigXml config;
  ASSERT_TRUE(config.loadConfigXml(
      "<config><sapCode>rmpx</sapCode><version>1.0</version><environment>prod</environment>"
      "<locale>en_US</locale></config>"));
  EXPECT_EQ("PROD", config.getEnvironment());

  // The member names are in other letter cases than the code asks for, so this also checks that
  // payload lookup ignores case, while the map keys keep their own spelling.
  ASSERT_TRUE(config.applyEmbeddedJson(
      R"({ // comments are allowed
          "SAPCODE": "abcd", "Version": "", "ENVIRONMENT": "qe",
          "packageserviceurl": "https://packages.zelvo.invalid/apps" })"));
  EXPECT_EQ("ABCD", config.getSapCode());
  EXPECT_EQ("1.0", config.getVersion());  // an empty payload value keeps the bundle's
  EXPECT_EQ("QE", config.getEnvironment());
  EXPECT_EQ("https://packages.zelvo.invalid/apps", config.getPackageServiceUrl());
  // The payload does not mention the locale, so the bundle's value shows through; a payload
  // overlays the map and does not replace it.
  EXPECT_EQ("en_US", config.getLocale());

  config.setValue("environment", "stg");  // a signed configuration property
  EXPECT_EQ("STG", config.getEnvironment());
  EXPECT_TRUE(config.isStage());

  config.setEnvironment("Test");  // the command-line option
  EXPECT_EQ("TEST", config.getEnvironment());
  EXPECT_TRUE(config.isStage());
}

TEST(ConfigXmlTest, PayloadThatIsNotJsonChangesNothing) {
  ConfigXml config;
  ASSERT_TRUE(config.loadConfigXml("<c><sapCode>RMPX</sapCode></c>"));
  for (const char* bad : {"", "{", "{\"sapcode\": }", "not json", "{\"a\":}"}) {
    EXPECT_FALSE(config.applyEmbeddedJson(bad)) << bad;
  }
  EXPECT_EQ("RMPX", config.getSapCode());
  // A payload that parses stores at least "null" under this key, so empty text proves that the
  // failed ones stopped before the first write.
  EXPECT_EQ("", config.getContextParams());
}

TEST(ConfigXmlTest, PayloadValuesTakeTheirTextForm) {
  ConfigXml config;
  // Numbers and booleans are stored as text. Null counts as empty, so "packageServiceUrl" stays
  // unset and the address is built from a base.
  ASSERT_TRUE(config.applyEmbeddedJson(
      R"({"sapcode": 42, "version": 5.5, "environment": true, "packageServiceUrl": null})"));
  EXPECT_EQ("42", config.getSapCode());
  EXPECT_EQ("5.5", config.getVersion());
  EXPECT_EQ("TRUE", config.getEnvironment());
  // The environment is now "TRUE", which is neither a stage name nor QE, so the production CDN
  // base is chosen.
  EXPECT_EQ("https://cdn.zelvo.invalid/core/v1/applications", config.getPackageServiceUrl());

  // Members of an object "contextParams" land under their own names; objects, arrays and
  // empty texts are skipped.
  ConfigXml members;
  // Values set beforehand show the difference between a skipped member and one stored as empty: a
  // skipped member leaves them standing.
  members.setValue("userGuid", "kept");
  members.setValue("contextID", "keptId");
  ASSERT_TRUE(members.applyEmbeddedJson(
      R"({"contextParams": {"userGuid": {"x": 1}, "browser": [1], "contextID": "",
                            "component": false, "visitor_guid": 12}})"));
  EXPECT_EQ("kept", members.getUserGuid());
  EXPECT_EQ("", members.getBrowser());
  EXPECT_EQ("keptId", members.getContextID());
  // False and 12 are scalars, so they are stored as "false" and "12"; a false value is not treated
  // as a missing one.
  EXPECT_EQ("false", members.getComponent());
  EXPECT_EQ("12", members.getVisitorGuid());
}

// The same object is kept in two forms: as one decoded line under "contextParams", and as separate
// entries whose text stays as it was sent.
TEST(ConfigXmlTest, ContextParamsAreStoredDecodedOnOneLineAndAsEntries) {
  ConfigXml config;
  ASSERT_TRUE(config.applyEmbeddedJson(
      R"({"contextparams": {"a%20b": "x y", "n": 1, "context_params": "p=1&q=%22"}})"));
  // JsonCpp sorts members by name, hence "n" comes last. The runs of three spaces are the writer's
  // indentation, left over once the line breaks are erased, and the quote from "%22" stands
  // unescaped.
  EXPECT_EQ(R"({   "a b" : "x y",   "context_params" : "p=1&q="",   "n" : 1})",
            config.getContextParams());
  EXPECT_EQ("p=1&q=%22", config.getContextParamsString());  // members are not decoded

  // Member names are stored as they are: this one does not become "context_params".
  ConfigXml names;
  // "%5F" decodes to "_", so the one-line text shows "context_params", while the map entry is
  // stored under the raw name and the getter finds nothing.
  ASSERT_TRUE(names.applyEmbeddedJson(R"({"contextParams": {"context%5Fparams": "x"}})"));
  EXPECT_EQ("", names.getContextParamsString());
  EXPECT_EQ(R"({   "context_params" : "x"})", names.getContextParams());

  // The quotes belong to the stored text, as a JSON string is written with them. "%2B" is 2 * 16 +
  // 11 = 43, a plus sign, while a plain "+" is not turned into a space. In "%4" and "end%" the
  // closing quote follows, which is no hexadecimal digit, so the "%" stays. The last two rows have
  // no "contextParams" to find, the second because its root is an array.
  const std::vector<std::pair<std::string, std::string>> decoding = {
      {R"({"contextParams": "a%2Bb+c"})", R"("a+b+c")"},
      {R"({"contextParams": "%41%4a%4A"})", R"("AJJ")"},
      {R"({"contextParams": "bad %zz and %4"})", R"("bad %zz and %4")"},
      {R"({"contextParams": "line%0Abreak%0D"})", R"("linebreak")"},
      {R"({"contextParams": "end%"})", R"("end%")"},
      {R"({"contextParams": [1, 2]})", "[ 1, 2 ]"},
      {R"({"other": 1})", "null"},
      {R"([1])", "null"},
  };
  for (const auto& [json, stored] : decoding) {
    ConfigXml c;
    ASSERT_TRUE(c.applyEmbeddedJson(json)) << json;
    EXPECT_EQ(stored, c.getContextParams()) << json;
  }
}

// A member of "contextParams" replaces the bundle's value of the same name, and "U%20G" shows
// again that single entries are not decoded.
TEST(ConfigXmlTest, ContextParamsMembersOverrideEarlierLayers) {
  ConfigXml config;
  ASSERT_TRUE(config.loadConfigXml("<c><contextComName>Bundle</contextComName></c>"));
  ASSERT_TRUE(config.applyEmbeddedJson(
      R"({"contextParams": {"contextComName": "Panel", "userGuid": "U%20G"}})"));
  EXPECT_EQ("Panel", config.getContextComName());
  EXPECT_EQ("U%20G", config.getUserGuid());
}

// Follows the choice of the architecture entry and the filter on its size. An expected 99 means
// that the payload left the earlier value alone.
TEST(ConfigXmlTest, ProductSizeFromTheArchitectureEntry) {
  struct Case {
    const char* json;
    bool translated;
    uint64_t size;
  };
  // With translated false the "macarm64" entry is not looked at, so the fifth row falls through to
  // "osx10" and gives 7. An empty "osx10-64" object falls back too, but one whose size is "0" does
  // not count as empty and leaves 99.
  const std::vector<Case> cases = {
      {R"({"architectures": {"osx10-64": {"productSize": "1000"}, "osx10": {"productSize": "7"}}})",
       false, 1000},
      {R"({"architectures": {"osx10-64": {}, "osx10": {"productSize": "7"}}})", false, 7},
      {R"({"architectures": {"osx10": {"productSize": 7}}})", false, 7},
      {R"({"architectures": {"macarm64": {"productSize": "64"}, "osx10": {"productSize": "7"}}})",
       true, 64},
      {R"({"architectures": {"macarm64": {"productSize": "64"}, "osx10": {"productSize": "7"}}})",
       false, 7},
      {R"({"Architectures": {"OSX10-64": {"ProductSize": "12"}}})", false, 12},
      {R"({"architectures": {"osx10-64": {"productSize": "0"}}})", false, 99},
      {R"({"architectures": {"osx10-64": {"productSize": "0x10"}}})", false, 99},
      {R"({"architectures": {"osx10-64": {"productSize": "-5"}}})", false, 99},
      {R"({"architectures": "none"})", false, 99},
  };
  for (const Case& c : cases) {
    ConfigXml config;
    // Laid first so that a rejected size can be told from a size of zero.
    config.setValue("productSize", "99");
    ASSERT_TRUE(config.applyEmbeddedJson(c.json, c.translated)) << c.json;
    EXPECT_EQ(c.size, config.getProductSize()) << c.json;
  }
}

// Values set directly may be hexadecimal: "0x1F" is 1 * 16 + 15 = 31. The payload's filter is
// stricter, as the "0x10" row in the test before shows.
TEST(ConfigXmlTest, ProductSizeParsing) {
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"123", 123}, {"0x1F", 31}, {"0X1f", 31}, {"abc", 0}, {"", 0}};
  for (const auto& [text, size] : cases) {
    ConfigXml config;
    config.setValue("productSize", text);
    EXPECT_EQ(size, config.getProductSize()) << text;
  }
  EXPECT_EQ(0u, ConfigXml().getProductSize());
}

// Checks the four flags together, since two of them depend on ignoreProductInstall.
TEST(ConfigXmlTest, ComputedFlags) {
  struct Case {
    const char* sapCode;
    const char* environment;
    const char* inApp;
    const char* ignore;
    bool stage, ovdOnly, inAppInstaller, ignoreInstall;
  };
  // Product and environment names match in either case, but the two switches need exactly "true",
  // so "True" and "TRUE" count as off. In the fifth row the ignored install makes an ordinary
  // product desktop-only and turns the in-app flag off. The last row has "TEST" as product code,
  // which has no bearing on isStage, and an environment with a trailing space, which does not
  // match.
  const std::vector<Case> cases = {
      {"RMPX", "stg", "", "", true, true, false, false},
      {"rmqt", "STAGE", "true", "", true, true, true, false},
      {"ABCD", "test", "true", "", true, false, true, false},
      {"ABCD", "qe", "True", "", false, false, false, false},
      {"ABCD", "prod", "true", "true", false, true, false, true},
      {"ABCD", "", "true", "TRUE", false, false, true, false},
      {"TEST", "stage ", "", "", false, false, false, false},
  };
  for (const Case& c : cases) {
    ConfigXml config;
    config.setValue("sapCode", c.sapCode);
    config.setValue("environment", c.environment);
    config.setValue("isInAppInstaller", c.inApp);
    config.setValue("ignoreProductInstall", c.ignore);
    const std::string label = std::string(c.sapCode) + "/" + c.environment + "/" + c.inApp;
    EXPECT_EQ(c.stage, config.isStage()) << label;
    EXPECT_EQ(c.ovdOnly, config.isOVDOnly()) << label;
    EXPECT_EQ(c.inAppInstaller, config.isInAppInstaller()) << label;
    EXPECT_EQ(c.ignoreInstall, config.isIgnoreProductInstall()) << label;
  }
  ConfigXml config;
  config.setValue("isInAppInstaller", "true");
  EXPECT_TRUE(config.isInAppInstaller());
  // The setter reverses the in-app flag without touching its key, because the flag is worked out
  // on each read.
  config.setIgnoreProductInstall();
  EXPECT_FALSE(config.isInAppInstaller());
  EXPECT_TRUE(config.isOVDOnly());
}

// Each row fixes the environment and compares the addresses built from it; stg is given in lower
// case to show that case does not matter here.
TEST(ConfigXmlTest, ServiceUrlsFollowTheEnvironment) {
  struct Case {
    const char* environment;
    std::string packages, features, productsCdn, productsOrigin, homeContent;
  };
  const std::string channels =
      "/core/v4/products/all?channel=ovm&channel=sti&channel=services&channel=mobileApps";
  const std::vector<Case> cases = {
      {"stg", "https://cdn-stage.zelvo.invalid/core/v1/applications",
       "https://services-stage.zelvo.invalid/zelvo-ffc-external/core/v3/features",
       "https://cdn-stage.zelvo.invalid" + channels,
       "https://services-stage.zelvo.invalid/zelvo-ffc-external" + channels,
       "https://services-stage.zelvo.invalid"},
      {"QE", "https://cdn-qe.zelvo.invalid/core/v1/applications",
       "https://services-qe.zelvo.invalid/zelvo-ffc-external/core/v3/features",
       "https://cdn-qe.zelvo.invalid" + channels,
       "https://services-qe.zelvo.invalid/zelvo-ffc-external" + channels,
       // The home-content service knows no QE host.
       "https://services.zelvo.invalid"},
      {"prod", "https://cdn.zelvo.invalid/core/v1/applications",
       "https://services.zelvo.invalid/zelvo-ffc-external/core/v3/features",
       "https://cdn.zelvo.invalid" + channels,
       "https://services.zelvo.invalid/zelvo-ffc-external" + channels,
       "https://services.zelvo.invalid"},
  };
  for (const Case& c : cases) {
    ConfigXml config;
    config.setEnvironment(c.environment);
    EXPECT_EQ(c.packages, config.getPackageServiceUrl()) << c.environment;
    EXPECT_EQ(c.features, config.getFeatureServiceUrl()) << c.environment;
    EXPECT_EQ(c.productsCdn, config.getProductServiceUrl(true)) << c.environment;
    EXPECT_EQ(c.productsOrigin, config.getProductServiceUrl(false)) << c.environment;
    EXPECT_EQ(c.homeContent, config.getHomeContentServiceUrl()) << c.environment;
  }

  // Bases may be replaced one environment at a time: with qe set, the two QE keys take effect and
  // the stage key has none. The configured base may carry a path of its own, which stays in front
  // of the service path.
  ConfigXml configured;
  configured.setEnvironment("qe");
  configured.setValue("cdnBaseUrlQE", "http://127.0.0.1:8080/cdn");
  configured.setValue("serviceBaseUrlQE", "http://127.0.0.1:8080");
  configured.setValue("cdnBaseUrlStage", "unused");
  EXPECT_EQ("http://127.0.0.1:8080/cdn/core/v1/applications", configured.getPackageServiceUrl());
  EXPECT_EQ("http://127.0.0.1:8080", configured.getServiceBaseUrl(false));

  // A URL key that is present wins even when empty.
  configured.setValue("packageServiceUrl", "");
  configured.setValue("featureServiceUrl", "f");
  configured.setValue("productServiceUrl", "p");
  configured.setValue("homeContentServiceUrl", "h");
  EXPECT_EQ("h", configured.getHomeContentServiceUrl());
  EXPECT_EQ("", configured.getPackageServiceUrl());
  EXPECT_EQ("f", configured.getFeatureServiceUrl());
  EXPECT_EQ("p", configured.getProductServiceUrl(false));
}

// Follows the GUID through both origins: made here on first use, or handed over by another process
// together with its flag.
TEST(ConfigXmlTest, ContextGuidIsMadeOnceAndShared) {
  ConfigXml config;
  std::string generated = "unset";
  const std::string guid = config.getOrCreateContextGuid(generated);
  EXPECT_EQ("true", generated);
  // 32 hexadecimal digits and 4 hyphens make 36 characters. The check after it rules out braces
  // and lower-case letters, so the form is fixed as well as the length.
  ASSERT_EQ(36u, guid.size());
  EXPECT_EQ(std::string::npos, guid.find_first_of("{}abcdef"));
  EXPECT_EQ(guid, config.getOrCreateContextGuid(generated));
  // Still "true" on the second call, although that call made nothing: the flag tells where the
  // GUID came from, not what this call did.
  EXPECT_EQ("true", generated);
  EXPECT_EQ(guid, config.getContextGuid());

  ConfigXml child;
  child.setContextGuid("F00D", "false");
  // A GUID that was handed over is returned as it is, whatever its form, and no new one is made.
  EXPECT_EQ("F00D", child.getOrCreateContextGuid(generated));
  EXPECT_EQ("false", generated);
  child.setContextGuid("BEEF", "true");
  child.setContextGuid("CAFE", "false");  // never clears the flag
  // The later GUID replaces the earlier one even though the flag stays set; the two are stored
  // side by side but follow different rules.
  EXPECT_EQ("CAFE", child.getOrCreateContextGuid(generated));
  EXPECT_EQ("true", generated);
}

// Eight threads ask for the GUID with none stored yet. If lookup and creation were under separate
// locks, two threads could both find the key missing and return different GUIDs.
TEST(ConfigXmlTest, ConcurrentFirstUseMakesOneGuid) {
  ConfigXml config;
  std::vector<std::string> guids(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < guids.size(); ++i) {
    // Each thread writes its own element of a vector that is already at full size, so the results
    // need no lock; i is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { guids[i] = config.getContextGuid(); });
  }
  for (std::thread& thread : threads) thread.join();
  // The set drops duplicates, so a size of 1 means that the eight results are equal.
  EXPECT_EQ(1u, std::set<std::string>(guids.begin(), guids.end()).size());
}

TEST(ConfigXmlTest, BundledConfigurationHasEveryKeyAndSafeDefaults) {
  const char* source = std::getenv("ZOV_SOURCE_DIR");
  // Stops the test here, since building a std::string from a null pointer below would be
  // undefined.
  ASSERT_NE(nullptr, source);
  std::ifstream file(std::string(source) + "/resources/config.xml");
  std::ostringstream text;
  text << file.rdbuf();
  ConfigXml config;
  // A file that cannot be opened leaves the text empty, which does not parse, so a wrong source
  // folder fails at this point.
  ASSERT_TRUE(config.loadConfigXml(text.str()));
  EXPECT_EQ("RMPX", config.getSapCode());
  EXPECT_TRUE(config.isOVDOnly());
  EXPECT_FALSE(config.isInAppInstaller());
  EXPECT_FALSE(config.getProductName().empty());
  // Two kinds of base times three environments reach the six bases, each of which must be https on
  // a ".invalid" host, whether built in or set by the file.
  for (bool cdn : {true, false}) {
    for (const char* environment : {"stg", "qe", "prod"}) {
      config.setEnvironment(environment);
      const std::string base = config.getServiceBaseUrl(cdn);
      EXPECT_EQ(0u, base.rfind("https://", 0)) << base;
      EXPECT_NE(std::string::npos, base.find(".invalid")) << base;
    }
  }
  // The URL keys stay out of the file so that the environment chooses the bases.
  EXPECT_NE(std::string::npos, config.getPackageServiceUrl().find(".invalid"));
  std::string generated;
  // The length matches a freshly made GUID, so a shorter or empty one in the bundled file would
  // fail here.
  EXPECT_EQ(36u, config.getOrCreateContextGuid(generated).size());
}

}  // namespace
