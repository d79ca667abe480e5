/*
 * Checks the catalogue client against an emulated catalogue server: the address it builds, when it
 * downloads, and how it picks and filters versions. Tests that need particular versions describe
 * them with Version() and put them on a new server with Serve() before they create the client.
 * Most fetch with kind 0, so the catalogue is there when the getters are asked; the asynchronous
 * test relies on the getters to wait.
 */
#include "services/content/products_data.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "emulator/fault_script.h"
#include "services/content/content_test_fixture.h"

namespace {

class ProductsDataTest : public content_test::ContentServicesTest {
 protected:
  // Builds a catalogue entry whose range, requirement address and bundle id contain the version,
  // so an answer reveals which entry it came from: "com.example.10.0.3" can only be that of
  // 10.0.3. The default locale "mul" satisfies the French check, which keeps it out of the way of
  // the other tests.
  static emulator::ProductConfig Version(const std::string& version,
                                         std::vector<std::string> locales = {"mul"}) {
    emulator::ProductConfig product;
    product.sapCode = "RMPX";
    product.version = version;
    product.locales = std::move(locales);
    product.osRanges = {"10.15-", version + "-"};
    product.systemRequirementUrl = "https://help.example.test/" + version;
    product.bundleId = "com.example." + version;
    return product;
  }
  // Serves these catalogue versions and starts a fresh context on the new server.
  void Serve(std::vector<emulator::ProductConfig> products) {
    emulator::ServicesConfiguration services = emulator::DefaultServicesConfiguration();
    services.products = std::move(products);
    Start(services);
    MakeContext();
  }
  size_t CatalogueRequests() { return RequestsTo(emulator::kProductCataloguePath).size(); }
};

// The first client has not fetched, so it has no product code and its address ends without one.
// The second is asked after a fetch and includes the code it stored.
TEST_F(ProductsDataTest, TheAddressNamesThePlatformAndTheProduct) {
  context_->configXml.setValue("productServiceUrl", "http://catalogue.example.test/all");
  const std::string common = "&_type=xml&productType=Desktop&payload=true";
  services::ProductsData native([] { return false; });
  EXPECT_EQ("http://catalogue.example.test/all&platform=osx10-64,osx10" + common,
            native.getProductsDataUrl());
  services::ProductsData translated([] { return true; });
  const std::string base = emulator_->BaseUrl() + emulator::kProductCataloguePath + "?x=1";
  context_->configXml.setValue("productServiceUrl", base);
  // A code that could add parameters or change the path is escaped.
  ASSERT_TRUE(translated.fetchProductsData("AB&CD/../E F", 0));
  // In the escaped code "&" becomes %26, "/" becomes %2F and the space becomes %20, while the dots
  // stay. The server must read back the original text, and the address's own x=1 must survive.
  EXPECT_EQ(base + "&platform=macarm64,macuniversal,osx10-64,osx10&filterTranslatedApps=true" +
                common + "&sapCode=AB%26CD%2F..%2FE%20F",
            translated.getProductsDataUrl());
  const auto request = RequestsTo(emulator::kProductCataloguePath).back();
  EXPECT_EQ("AB&CD/../E F", emulator_test::QueryValue(request.target, "sapCode"));
  EXPECT_EQ("1", emulator_test::QueryValue(request.target, "x"));
}

TEST_F(ProductsDataTest, TheCatalogueIsFetchedOnceAfterSuccessAndAgainAfterFailure) {
  // Fails one request, so the second fetch gets through to the catalogue.
  emulator_->server().faults().Add(emulator::kProductCataloguePath, 1,
                                   emulator::Fault::Status(500));
  services::ProductsData products;
  EXPECT_FALSE(products.fetchProductsData("RMPX", 0));
  EXPECT_FALSE(products.hasProductVersions());
  // The empty code reuses RMPX from the failed attempt, as the query of the last request shows
  // below.
  EXPECT_TRUE(products.fetchProductsData("", 0));
  // The catalogue is stored by now, so even the asynchronous kind returns true without another
  // request. That leaves two requests: the failed one and the good one.
  EXPECT_TRUE(products.fetchProductsData("RMPX", 1));
  EXPECT_EQ(2u, CatalogueRequests());
  const auto request = RequestsTo(emulator::kProductCataloguePath).back();
  EXPECT_EQ("RMPX", emulator_test::QueryValue(request.target, "sapCode"));
  EXPECT_EQ("OrvaneInstaller", request.Header("x-zelvo-app-id"));
  EXPECT_EQ("", request.Header("Authorization"));
  EXPECT_EQ((std::vector<std::string>{"7.0.0"}), products.getProductVersions());
}

// No reader joins the worker or polls. Their calls must block until the fetch has ended and then
// see the catalogue, all from a single request.
TEST_F(ProductsDataTest, AnAsynchronousFetchIsWaitedForByEveryThreadThatAsks) {
  services::ProductsData products;
  ASSERT_TRUE(products.fetchProductsData("RMPX", 1));
  std::vector<std::thread> readers;
  // Each thread writes its own int. The elements of a vector of bool share storage, so writing
  // them from several threads would be a data race. The size is fixed beforehand, which keeps the
  // references valid.
  std::vector<int> answers(4, 0);
  for (int& answer : answers) {
    readers.emplace_back([&products, &answer] {
      answer = products.hasProductVersions() && !products.getSystemRequirementURL().empty();
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(std::vector<int>(4, 1), answers);
  EXPECT_EQ(1u, CatalogueRequests());
}

TEST_F(ProductsDataTest, VersionsRunHighestFirstAndTheLatestIsTheHighestApplicable) {
  emulator::ProductConfig disabled = Version("10.1.0");
  disabled.isVersionDisabled = "TRUE";
  // Served out of order, and with 9.9.1 first, which a comparison as text would also put on top.
  // The right order therefore proves a sort by number.
  Serve({Version("9.9.1"), disabled, Version("10.0.3")});
  services::ProductsData products;
  ASSERT_TRUE(products.fetchProductsData("RMPX", 0));
  EXPECT_EQ((std::vector<std::string>{"10.1.0", "10.0.3", "9.9.1"}), products.getProductVersions());
  EXPECT_TRUE(products.isVersionDisabled("10.1.0"));
  EXPECT_FALSE(products.isVersionApplicable("10.1.0"));
  // 10.1.0 is listed but disabled, so the next one down is the latest. The requirement address and
  // the bundle id below follow that choice.
  EXPECT_EQ("10.0.3", products.getLatestProductVersion());
  EXPECT_EQ("https://help.example.test/10.0.3", products.getSystemRequirementURL());
  std::string bundleId;
  EXPECT_TRUE(products.getLanguageSetBundleId(bundleId));
  EXPECT_EQ("com.example.10.0.3", bundleId);
  EXPECT_EQ((std::vector<std::string>{"10.15-", "9.9.1-"}), products.getOSVersionRanges("9.9.1"));
}

TEST_F(ProductsDataTest, TranslationModeNeedsATranslatedProcessAndExactlyTrue) {
  struct Case {
    const char* value;
    bool translated;
    bool enabled;
  };
  // The mode is on only in the first row. "TRUE" fails because the comparison is exact, the third
  // row because the process is not translated, and the last because the value is empty.
  const std::vector<Case> cases = {
      {"true", true, true}, {"TRUE", true, false}, {"true", false, false}, {"", true, false}};
  for (const Case& c : cases) {
    emulator::ProductConfig product = Version("7.0.0");
    product.translationModeEnabled = c.value;
    Serve({product});
    services::ProductsData products([&c] { return c.translated; });
    ASSERT_TRUE(products.fetchProductsData("RMPX", 0));
    EXPECT_EQ(c.enabled, products.isTranslationModeEnabled()) << c.value << c.translated;
  }
}

TEST_F(ProductsDataTest, AFrenchInstallerNeedsAFrenchBuild) {
  // The higher version has no French build. A fr_FR installer therefore falls back to 7.0.0, while
  // fr_CA is not held to the rule and takes 8.0.0.
  Serve({Version("8.0.0", {"en_US"}), Version("7.0.0", {"fr_FR"})});
  const std::vector<std::pair<std::string, std::string>> cases = {{"fr_FR", "7.0.0"},
                                                                  {"fr_CA", "8.0.0"}};
  for (const auto& [locale, latest] : cases) {
    context_->locale = locale;
    // The latest version is kept once it is found, so each locale needs a client of its own.
    services::ProductsData products;
    ASSERT_TRUE(products.fetchProductsData("RMPX", 0));
    EXPECT_EQ(latest, products.getLatestProductVersion()) << locale;
  }
}

// The single version is listed but disabled. The latest stays "0.0", for which the catalogue has
// no entry, so the getters that build on it come back empty or false.
TEST_F(ProductsDataTest, WithoutAnApplicableVersionTheLatestIsNone) {
  emulator::ProductConfig disabled = Version("7.0.0");
  disabled.isVersionDisabled = "true";
  Serve({disabled});
  services::ProductsData products;
  ASSERT_TRUE(products.fetchProductsData("RMPX", 0));
  EXPECT_EQ("0.0", products.getLatestProductVersion());
  EXPECT_EQ("", products.getSystemRequirementURL());
  std::string bundleId;
  EXPECT_FALSE(products.getLanguageSetBundleId(bundleId));
}

TEST_F(ProductsDataTest, AVersionThatIsNoPlainVersionTextIsSkipped) {
  emulator::ProductConfig quoted = Version("9.0.0");
  // Put unchecked between single quotes, this text would close the literal and add a second path
  // that selects 7.0.0, giving this version the answers of another.
  quoted.version = "9.0.0'] | //product[@version='7.0.0";
  Serve({quoted, Version("7.0.0")});
  services::ProductsData products;
  ASSERT_TRUE(products.fetchProductsData("RMPX", 0));
  EXPECT_EQ((std::vector<std::string>{"7.0.0"}), products.getProductVersions());
  // The check applies to a version passed in by a caller too, not just to those read from the
  // catalogue.
  EXPECT_TRUE(products.getOSVersionRanges(quoted.version).empty());
  EXPECT_EQ("", products.getCompatibilityCheckScript(quoted.version));
  EXPECT_EQ("7.0.0", products.getLatestProductVersion());
}

// No fetch is running, so the waiting getters return at once, and none of them starts one. The
// version list is empty, yet a version asked for by name passes as applicable, because without a
// catalogue nothing rules it out.
TEST_F(ProductsDataTest, BeforeAnyFetchEveryAnswerIsEmpty) {
  services::ProductsData products;
  EXPECT_FALSE(products.hasProductVersions());
  EXPECT_EQ("0.0", products.getLatestProductVersion());
  EXPECT_TRUE(products.hasFrenchBuild("7.0.0"));
  EXPECT_TRUE(products.isVersionApplicable("7.0.0"));
  EXPECT_EQ("", products.getCompatibilityCheckScript(""));
  EXPECT_EQ(0u, CatalogueRequests());
}

}  // namespace
