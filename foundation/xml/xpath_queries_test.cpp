// Every query shape the program issues, run against small documents of the shapes it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"
#include "foundation/xml/xpath_text.h"

namespace {

// Both values must come back as plain text: the hexadecimal size is not converted, and the
// characters +, / and = are kept.
const char kSignature[] =
    "<Signature><FileSize>0x1F</FileSize><CheckSum>QUJD+/==</CheckSum></Signature>";

// Both namespaces have an "environment" property, so a query that ignored the name predicate would
// also return PROD. The escaped ampersand in the URL has to be read back as a bare one.
const char kSignedConfig[] = R"(<Q3Config><config>
  <namespace name="other"><property name="environment">PROD</property></namespace>
  <namespace name="nev.bootstrapper">
    <property name="environment">STG</property>
    <property name="url">https://a.invalid/?x=1&amp;y=2</property>
  </namespace></config></Q3Config>)";

// The wanted package comes second, so taking the first version found would give 1.0 instead of
// 5.2.0.
const char kInstalledPackages[] = R"(<package_installation_info>
  <installed_package_element><name>ZOVX</name><version>1.0</version></installed_package_element>
  <installed_package_element><name>ZOVC</name><version>5.2.0</version></installed_package_element>
</package_installation_info>)";

// There is no white space between the tags, because the query "/" takes the text of the whole
// document, which must be exactly RMPXProgress42.
const char kDeploymentEvent[] =
    "<message><productCode>RMPX</productCode><eventType>Progress</eventType>"
    "<progress>42</progress></message>";

const char kProducts[] =
    "<Products><Product><DriverXmlPath>/a/d.xml</DriverXmlPath></Product>"
    "<Product><DriverXmlPath>/b/d.xml</DriverXmlPath></Product></Products>";

// A status element sits inside another of the same name, and /response/status/status must reach
// the inner one. Each confirmationButtons element is written without inner white space, since its
// string value joins the texts of its children: "Continue" and "b1" give "Continueb1".
const char kStatus[] = R"(<response><sapCode>RMPX</sapCode><status>
  <command>install</command><status>needConfirmation</status><cancelable>true</cancelable>
  <totalProgressPercent>12</totalProgressPercent>
  <errorDetails><errorCode>0</errorCode></errorDetails>
  <confirmationDetails>
    <confirmationBody><conflictingProcessesList>App A, App B</conflictingProcessesList></confirmationBody>
    <confirmationID>C-7</confirmationID>
    <confirmationButtons><value>Continue</value><id>b1</id></confirmationButtons>
    <confirmationButtons><value>Cancel</value><id>b2</id></confirmationButtons>
  </confirmationDetails></status></response>)";

// The first property has another key and the opposite value, so a query that lost its predicate
// would return NO as well.
const char kPrivacyPrefs[] =
    "<prefs><property key=\"other\">NO</property>"
    "<property key=\"piiNoticeShown\">YES</property></prefs>";

const char kInit[] = "<init><locale>fr_FR</locale><sourcePath>/Volumes/I</sourcePath></init>";
// The data element carries JSON, whose quotes and braces need no escaping in element text and must
// come back unchanged.
const char kPageMessage[] = "<msg><message>showPage</message><data>{\"a\":1}</data></msg>";
// The password is stored with an escaped ampersand and is expected as p&w.
const char kProxyData[] =
    "<proxydata><username>u</username><password>p&amp;w</password><remember>true</remember>"
    "</proxydata>";
// The two codes differ, 0 and 5, so a mix-up of retCode and errCode would show.
const char kHelperOutput[] =
    "<output><result>Success</result><retCode>0</retCode><errCode>5</errCode></output>";
const char kHelperAction[] =
    "<action><actionArgs><waitForFinish>true</waitForFinish></actionArgs></action>";
// The two flags have opposite values for the same reason: reading one in place of the other fails
// the case.
const char kAuthResponse[] =
    "<msg><msgId>AUTH_RESP</msgId><eStatus>true</eStatus><signStatus>false</signStatus></msg>";
// Attributes are not part of an element's string value, so the params give 1 and 2 without their
// names.
const char kInstallResult[] =
    "<install_result><ets_params><param name=\"a\">1</param><param name=\"b\">2</param>"
    "</ets_params></install_result>";

// The name sequence_no appears at two levels. //asset/sequence_no takes direct children of the
// asset only and gives 1, while the two inside actions are reached as the text of each action,
// 1|2.
const char kAsset[] = R"(<asset><asset_type>ZIP</asset_type>
  <validation_data_rel_url>/v.xml</validation_data_rel_url>
  <validation_data>https://cdn.invalid/v.xml</validation_data>
  <asset_rel_path>/a.zip</asset_rel_path><asset_path>https://cdn.invalid/a.zip</asset_path>
  <sequence_no>1</sequence_no><asset_size>2048</asset_size>
  <actions><action><sequence_no>1</sequence_no></action><action><sequence_no>2</sequence_no></action></actions>
</asset>)";

// The second data element has no value child, so its string value is just the key: the pair of
// results is k1v1|k2.
const char kAction[] = R"(<action><sequence_no>3</sequence_no><name>extract</name><type>t</type>
  <action_data><data><key>k1</key><value>v1</value></data><data><key>k2</key></data></action_data>
</action>)";

// Each asset has a single child, so the string value of the asset equals its sequence number.
const char kManifest[] =
    "<manifest><version>2.0</version><asset_list><asset><sequence_no>1</sequence_no></asset>"
    "<asset><sequence_no>2</sequence_no></asset></asset_list></manifest>";

// The sizes and the count are all different, 4, 1 and 2, so each query shows which element it
// read. The segment numbers are attributes and do not appear in aa|bb.
const char kValidation[] = R"(<validationInfo><segmentSize>4</segmentSize><version>1.0</version>
  <algorithm>TYPE1</algorithm><segmentCount>2</segmentCount><lastSegmentSize>1</lastSegmentSize>
  <segments><segment segmentNumber="1">aa</segment><segment segmentNumber="2">bb</segment></segments>
</validationInfo>)";

// The two applications have different shapes, one with nested packages and one with a direct
// version, yet the name query must list both in document order.
const char kApplications[] = R"(<applications><cdn><secure>https://cdn.invalid</secure></cdn>
  <application><name>OVWUR</name><packageSets><packageSet><packages><package>
    <version>1.2</version><manifestUrl>/m.xml</manifestUrl><assetSize>0x10</assetSize>
  </package></packages></packageSet></packageSets></application>
  <application><name>Orvane</name><version>5.1</version><platform>osx10-64</platform></application>
</applications>)";

// A version occurs both on the application, 9, and on its package, 1.2. The paths are spelled out
// from the root so that each finds its own.
const char kApplication[] = R"(<application><name>OVWUR</name><version>9</version>
  <platform>osx10</platform><packageSets><packageSet><packages><package><version>1.2</version>
  <manifestUrl>/m.xml</manifestUrl></package></packages></packageSet></packageSets></application>)";
const char kPackageSet[] =
    "<packageSet><packages><package><assetSize>7</assetSize></package>"
    "<package><assetSize>8</assetSize></package></packages></packageSet>";
const char kPackage[] = "<package><assetSize>0x10</assetSize></package>";
const char kConfirmationButton[] =
    "<confirmationButtons><value>Continue</value><id>b1</id></confirmationButtons>";

// The element is empty and its only datum is an attribute, so the query has to select the
// attribute node itself.
const char kEventAck[] = "<EventList><EventAck eventGuid=\"G-1\"/></EventList>";
const char kFeatures[] = R"(<envelope><feature-response>
  <feature-entry id="f1" state="ENABLED"><data>one</data></feature-entry>
  <feature-entry id="f2" state="DISABLED"><data>two</data></feature-entry>
</feature-response></envelope>)";
// The first product's list contains the same bar that the test uses to join values. The expected
// text ARMPX{|}*|BX therefore stands for two values, not three.
const char kReferenceProducts[] =
    "<refProductList><refProduct><name>A</name><parentProductList>RMPX{|}*</parentProductList>"
    "</refProduct><refProduct><name>B</name><parentProductList>X</parentProductList></refProduct>"
    "</refProductList>";

// Custom entries occur under a product and also under its platform, with different keys. Product
// 5.1 offers the locales en_US and mul, while 5.0 offers only de_DE and has no platform entry,
// which gives the cases below both matches and misses.
const char kCatalogue[] = R"(<channels><channel><products>
  <product version="5.1">
    <custom-data><custom-entry key="translationModeEnabled"><value>true</value></custom-entry></custom-data>
    <platforms><platform>
      <custom-data><custom-entry key="isVersionDisabled"><value>false</value></custom-entry></custom-data>
      <systemCompatibility><operatingSystem><range>12.0-</range><range>10.15-11.9</range></operatingSystem></systemCompatibility>
      <languageSet bundleId="bundle.51"><locales><locale name="en_US"/><locale name="mul"/></locales></languageSet>
    </platform></platforms>
  </product>
  <product version="5.0">
    <custom-data><custom-entry key="translationModeEnabled"><value>false</value></custom-entry></custom-data>
    <platforms><platform><languageSet bundleId="bundle.50"><locales><locale name="de_DE"/></locales></languageSet></platform></platforms>
  </product>
</products></channel></channels>)";

// An empty expected string marks a query that is valid but selects nothing, such as one for
// product 4.0.
struct QueryCase {
  const char* document;
  std::string query;
  std::string values;  // every string value in result order, joined by "|"
};

// The literal helper supplies the quotes, so none are written around the version here.
std::string Product(const std::string& version) {
  return "/channels/channel/products/product[@version=" + XPathStringLiteral(version) + "]";
}

// Begins with a slash so that it can follow a product path or a platform path. The child step
// keeps the levels apart: after Product("5.1") it does not see the platform's isVersionDisabled
// entry.
std::string CustomEntry(const std::string& key) {
  return "/custom-data/custom-entry[@key=" + XPathStringLiteral(key) + "]/value";
}

// Checks three things for each query: its values in document order, the reported count, and
// whether the separate existence check agrees with them.
TEST(XPathQueriesTest, EveryQueryShapeGivesTheExpectedValues) {
  const std::vector<QueryCase> cases = {
      {kSignature, "/Signature/FileSize", "0x1F"},
      {kSignature, "/Signature/CheckSum", "QUJD+/=="},
      {kSignedConfig, "/Q3Config/config/namespace[@name='nev.bootstrapper']/property",
       "STG|https://a.invalid/?x=1&y=2"},
      {kSignedConfig, "/Q3Config/config/namespace[@name='nev.bootstrapper']/property/@name",
       "environment|url"},
      {kInstalledPackages, "/package_installation_info/installed_package_element[name='ZOVC']/version",
       "5.2.0"},
      {kDeploymentEvent, "/message/productCode", "RMPX"},
      {kDeploymentEvent, "/message/eventType", "Progress"},
      {kDeploymentEvent, "/message/progress", "42"},
      {kProducts, "//Products/Product/DriverXmlPath", "/a/d.xml|/b/d.xml"},
      {kStatus, "/response/sapCode", "RMPX"},
      {kStatus, "/response/status/command", "install"},
      {kStatus, "/response/status/status", "needConfirmation"},
      {kStatus, "/response/status/cancelable", "true"},
      {kStatus, "/response/status/totalProgressPercent", "12"},
      {kStatus, "/response/status/errorDetails/errorCode", "0"},
      {kStatus, "/response/status/confirmationDetails/confirmationBody/conflictingProcessesList",
       "App A, App B"},
      {kStatus, "/response/status/confirmationDetails/confirmationID", "C-7"},
      {kStatus, "/response/status/confirmationDetails/confirmationButtons", "Continueb1|Cancelb2"},
      {kConfirmationButton, "/confirmationButtons/value", "Continue"},
      {kConfirmationButton, "/confirmationButtons/id", "b1"},
      {kPrivacyPrefs, "/prefs/property[@key='piiNoticeShown']", "YES"},
      {kInit, "/init/locale", "fr_FR"},
      {kInit, "/init/sourcePath", "/Volumes/I"},
      {kPageMessage, "/msg/message", "showPage"},
      {kPageMessage, "/msg/data", "{\"a\":1}"},
      {kProxyData, "//username", "u"},
      {kProxyData, "//password", "p&w"},
      {kProxyData, "//remember", "true"},
      {kHelperOutput, "/output/result", "Success"},
      {kHelperOutput, "/output/retCode", "0"},
      {kHelperOutput, "/output/errCode", "5"},
      {kHelperAction, "/action/actionArgs/waitForFinish", "true"},
      {kAuthResponse, "/msg/msgId", "AUTH_RESP"},
      {kAuthResponse, "/msg/eStatus", "true"},
      {kAuthResponse, "/msg/signStatus", "false"},
      {kInstallResult, "//install_result/ets_params/param", "1|2"},
      {kAsset, "//asset/asset_type", "ZIP"},
      {kAsset, "//asset/validation_data_rel_url", "/v.xml"},
      {kAsset, "//asset/validation_data", "https://cdn.invalid/v.xml"},
      {kAsset, "//asset/asset_rel_path", "/a.zip"},
      {kAsset, "//asset/asset_path", "https://cdn.invalid/a.zip"},
      {kAsset, "//asset/sequence_no", "1"},
      {kAsset, "//asset/asset_size", "2048"},
      {kAsset, "//asset/actions/action", "1|2"},
      {kAction, "//action/sequence_no", "3"},
      {kAction, "//action/name", "extract"},
      {kAction, "//action/type", "t"},
      {kAction, "//action/action_data/data", "k1v1|k2"},
      {kManifest, "//manifest/version", "2.0"},
      {kManifest, "//manifest/asset_list/asset", "1|2"},
      {kValidation, "//validationInfo/algorithm", "TYPE1"},
      {kValidation, "//validationInfo/segmentSize", "4"},
      {kValidation, "//validationInfo/lastSegmentSize", "1"},
      {kValidation, "//validationInfo/segmentCount", "2"},
      {kValidation, "//validationInfo/segments/segment", "aa|bb"},
      {kApplications, "/applications/cdn/secure", "https://cdn.invalid"},
      {kApplications, "/applications/application/name", "OVWUR|Orvane"},
      {kApplication, "/application/name", "OVWUR"},
      {kApplication, "/application/version", "9"},
      {kApplication, "/application/platform", "osx10"},
      {kApplication, "/application/packageSets/packageSet/packages/package/version", "1.2"},
      {kApplication, "/application/packageSets/packageSet/packages/package/manifestUrl", "/m.xml"},
      {kPackageSet, "/packageSet/packages/package", "7|8"},
      {kPackage, "/package/assetSize", "0x10"},
      {kEventAck, "/EventList/EventAck/@eventGuid", "G-1"},
      {kFeatures, "//feature-response/feature-entry", "one|two"},
      {kFeatures, "//feature-response/feature-entry/@id", "f1|f2"},
      {kReferenceProducts, "//refProductList/refProduct", "ARMPX{|}*|BX"},
      {kCatalogue, "/channels/channel/products/product/@version", "5.1|5.0"},
      {kCatalogue, Product("5.1") + CustomEntry("translationModeEnabled"), "true"},
      {kCatalogue, Product("5.0") + CustomEntry("translationModeEnabled"), "false"},
      {kCatalogue, Product("5.1") + "/platforms/platform" + CustomEntry("isVersionDisabled"),
       "false"},
      {kCatalogue,
       Product("5.1") + "/platforms/platform/languageSet/locales/locale[@name='fr_FR' or @name='mul']",
       ""},
      {kCatalogue,
       Product("5.0") + "/platforms/platform/languageSet/locales/locale[@name='fr_FR' or @name='mul']",
       ""},
      {kCatalogue, Product("5.1") + "/platforms/platform/systemCompatibility/operatingSystem/range",
       "12.0-|10.15-11.9"},
      {kCatalogue, Product("5.0") + "/platforms/platform/languageSet/@bundleId", "bundle.50"},
      {kCatalogue, Product("4.0") + CustomEntry("translationModeEnabled"), ""},
      {kDeploymentEvent, "/", "RMPXProgress42"},
      {kDeploymentEvent, "/missing/path", ""},
  };
  for (const QueryCase& c : cases) {
    // A new parser for each case keeps one document or result from affecting the next.
    XMLParser parser;
    // A document that fails to parse ends the whole test, while the later expectations let the
    // remaining cases run. The query is printed because the loop gives no other hint of which case
    // failed.
    ASSERT_TRUE(parser.initWithXMLString(c.document)) << c.query;
    std::vector<std::string> values;
    // Starts at a value no list size can equal, so the count check also proves that the call
    // writes a zero when nothing matches.
    int32_t count = -1;
    // A query without matches still has to report success, as /missing/path does; finding nothing
    // is not an error.
    EXPECT_TRUE(parser.stringValueListForXQuery(c.query, values, &count)) << c.query;
    EXPECT_EQ(c.values, JoinStrings(values, "|")) << c.query;
    EXPECT_EQ(static_cast<int32_t>(values.size()), count) << c.query;
    // Existence must follow from the list: true for one or more values and false for none.
    EXPECT_EQ(!values.empty(), parser.nodeExistsXQuery(c.query)) << c.query;
  }
}

TEST(XPathQueriesTest, LanguagePredicateWithOrMatchesEitherName) {
  XMLParser parser;
  ASSERT_TRUE(parser.initWithXMLString(kCatalogue));
  const std::string locales = "/platforms/platform/languageSet/locales/locale";
  int32_t count = 0;
  // Of the two locales of product 5.1 only mul fits, through the second half of the condition, so
  // the count is 1 even though fr_FR is absent.
  EXPECT_NE(nullptr, parser.getNodeListForXQuery(
                         Product("5.1") + locales + "[@name='fr_FR' or @name='mul']", &count));
  EXPECT_EQ(1, count);
  // Product 5.0 has only de_DE. The same count variable still holds 1 from the call above, so the
  // 0 expected next shows that it is reset, along with the null list.
  EXPECT_EQ(nullptr, parser.getNodeListForXQuery(
                         Product("5.0") + locales + "[@name='fr_FR' or @name='mul']", &count));
  EXPECT_EQ(0, count);
}

// Versions that contain quotes or XPath syntax must be compared as plain text, matching the
// product with exactly that version or none.
TEST(XPathQueriesTest, OutsideValuesInPredicatesCannotWidenTheQuery) {
  XMLParser parser;
  // The versions hold an apostrophe, a double quote, both, and neither. XPath 1.0 has no escape
  // inside a literal, so the third, x'"y, cannot be written as one literal in either kind of
  // quote.
  ASSERT_TRUE(parser.initWithXMLString(
      "<channels><channel><products><product version=\"a'b\"><v>1</v></product>"
      "<product version='q\"r'><v>2</v></product>"
      "<product version=\"x'&quot;y\"><v>3</v></product>"
      "<product version=\"5.1\"><v>4</v></product></products></channel></channels>"));
  // The fifth and sixth entries would change the query if pasted between apostrophes. The fifth
  // would read @version='x' or '1'='1', true for all four products; the sixth would close the
  // predicate and add //v, again reaching all four. As plain text they equal no version, and
  // neither does the empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a'b", "1"},
      {"q\"r", "2"},
      {"x'\"y", "3"},
      {"5.1", "4"},
      {"x' or '1'='1", ""},
      {"5.1'] | //v | /x[@y='", ""},
      {"", ""},
  };
  for (const auto& [version, expected] : cases) {
    std::vector<std::string> values;
    // Success is expected even where nothing matches, which shows that the composed query stayed
    // well formed for each version.
    EXPECT_TRUE(parser.stringValueListForXQuery(Product(version) + "/v", values)) << version;
    EXPECT_EQ(expected, JoinStrings(values, "|")) << version;
  }
}

}  // namespace
