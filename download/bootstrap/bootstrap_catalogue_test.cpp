/*
 * Checks the query builder and the catalogue reader against literal text. Small helpers nest
 * package, application and catalogue XML, and two shared application entries feed both reader
 * tests. One reader test runs usable and unusable catalogues for their result codes, the other
 * checks the fields a successful read fills in. Each catalogue is written to a file first, because
 * the reader takes a path.
 */
#include "download/bootstrap/bootstrap_catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_test_folder.h"

namespace bootstrap {
namespace {

TEST(PackageServiceUrlTest, OrdersParametersAndEncodesValues) {
  struct Case {
    std::string version;
    std::string platform;
    std::string expected;
  };
  // With no version the query carries osVersion, and with one it carries version instead, although
  // 14.2.1 is passed for each row. The last row holds a byte that is not valid UTF-8: there even
  // the plain 1 is escaped, as %31, while the digits of 5.1.0 stay as they are.
  const Case cases[] = {
      {"", "osx10", "https://svc/apps?name=Orvane&name=OVWUR&osVersion=14.2.1&platform=osx10"},
      {"5.1.0", "macarm64", "https://svc/apps?name=Orvane&name=OVWUR&platform=macarm64&version=5.1.0"},
      // A version cannot add a parameter or change one.
      {"1.0&platform=x#y", "osx10",
       "https://svc/apps?name=Orvane&name=OVWUR&platform=osx10&version=1.0%26platform%3Dx%23y"},
      {std::string("1\xff", 2), "osx10",
       "https://svc/apps?name=Orvane&name=OVWUR&platform=osx10&version=%31%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildPackageServiceUrl("https://svc/apps", c.platform, c.version, "14.2.1"),
              c.expected);
  }
}

std::string Package(const std::string& version, const std::string& manifestUrl,
                    const std::string& size) {
  std::string text = "<package><version>" + version + "</version><manifestUrl>" + manifestUrl +
                     "</manifestUrl>";
  // An empty size leaves the element out altogether, which is how the row without an asset size is
  // built.
  if (!size.empty()) text += "<assetSize>" + size + "</assetSize>";
  return text + "</package>";
}

std::string Application(const std::string& name, const std::string& platform,
                        const std::string& packages) {
  return "<application><name>" + name + "</name><version>7.0.1</version><platform>" + platform +
         "</platform><packageSets><packageSet><packages>" + packages +
         "</packages></packageSet></packageSets></application>";
}

std::string Catalogue(const std::string& applications) {
  return "<applications><cdn><secure>https://cdn.test</secure></cdn>" + applications +
         "</applications>";
}

// The empty platform does not keep this entry from being accepted when osx10 is asked for.
const std::string kWur = Application("OVWUR", "", Package("2.3.4", "/wur/manifest.xml", "100"));
// One size is hexadecimal: 0x10 counts as 16, so this entry adds 16 + 5 = 21 to the total.
const std::string kOrvane = Application(
    "Orvane", "osx10", Package("7.0.1", "/ov/a.xml", "0x10") + Package("7.0.1", "/ov/b.xml", "5"));

TEST(ParseApplicationsXmlTest, ReadsCataloguesAndRefusesUnusableOnes) {
  struct Case {
    const char* what;
    std::string catalogue;
    std::string platform;
    int result;
  };
  // A count other than two expects 2. Two entries that are the wrong pair, such as Orvane twice,
  // pass the count and expect 1.
  const Case cases[] = {
      {"both applications", Catalogue(kWur + kOrvane), "osx10", 0},
      {"three applications", Catalogue(kWur + kOrvane + kOrvane), "osx10", 2},
      {"one application", Catalogue(kOrvane), "osx10", 2},
      {"package without asset size",
       Catalogue(kWur + Application("Orvane", "osx10", Package("7", "/a.xml", ""))), "osx10", 1},
      {"platform mismatch", Catalogue(kWur + kOrvane), "macarm64", 1},
      {"no bootstrap application", Catalogue(kOrvane + Application("Other", "", "")), "osx10", 1},
      {"the desktop application twice", Catalogue(kOrvane + kOrvane), "osx10", 1},
      {"application without name",
       Catalogue(kWur + "<application><platform>osx10</platform></application>"), "osx10", 1},
      {"not XML", "<applications>", "osx10", 1},
  };
  for (const Case& c : cases) {
    file_test::TempFolder folder;
    const std::string path = folder / "applications.xml";
    file_test::WriteFile(path, c.catalogue);
    ZovApplication application;
    EXPECT_EQ(parseApplicationsXml(application, path,
                                   {.platformId = c.platform, .configManifestUrl = "https://m"}),
              c.result)
        << c.what;
  }
}

TEST(ParseApplicationsXmlTest, FillsTheRecord) {
  file_test::TempFolder folder;
  const std::string path = folder / "applications.xml";
  const std::string absoluteWur =
      Application("OVWUR", "", Package("2.3.4", "https://other.test/wur.xml", "1"));
  struct Case {
    std::string wur;
    std::string manifestUrl;
    uint64_t total;
  };
  // A relative manifest address gets the secure cdn address in front, an absolute one is kept. The
  // totals span both applications: 100 + 16 + 5 = 121 and 1 + 16 + 5 = 22.
  const Case cases[] = {
      {kWur, "https://cdn.test/wur/manifest.xml", 100 + 16 + 5},
      {absoluteWur, "https://other.test/wur.xml", 1 + 16 + 5},
  };
  for (const Case& c : cases) {
    file_test::WriteFile(path, Catalogue(c.wur + kOrvane));
    ZovApplication application;
    ASSERT_EQ(parseApplicationsXml(application, path,
                                   {.platformId = "osx10", .configManifestUrl = "https://m/x.xml"}),
              0);
    EXPECT_EQ(application.bootstrapPackageVersion, "2.3.4");
    EXPECT_EQ(application.bootstrapPackageManifestUrl, c.manifestUrl);
    EXPECT_EQ(application.desktopApplicationVersion, "7.0.1");
    EXPECT_EQ(application.totalAssetSize, c.total);
    const std::string& entry = application.desktopApplicationEntryXml;
    EXPECT_NE(entry.find("<name>Orvane</name>"), std::string::npos) << entry;
    // The catalogue holds cdn outside the application elements, so finding it here shows that the
    // reader copied it into the entry.
    EXPECT_NE(entry.find("<cdn>"), std::string::npos) << entry;
    // The closing tag in the searched text pins manifestUrl as the entry's last child.
    EXPECT_NE(entry.find("<manifestUrl>https://m/x.xml</manifestUrl>\n</application>"),
              std::string::npos)
        << entry;
  }
}

}  // namespace
}  // namespace bootstrap
