// Every key the native side or the pages ask for exists in every translation table, and every
// table says the same things with the same placeholders.
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "foundation/text/json_members.h"
#include "installer/install/suite/product_install_manager.h"
#include "installer/workflow/workflow_error_table.h"

namespace {

namespace fs = std::filesystem;

// The source, page and table folders below are resolved against this path, which comes in as a
// macro; the tests read those files from disk at run time.
const fs::path kProject = ZOV_PROJECT_DIR;

// Fix and description ids of the error alerts name translations below these prefixes (the
// pages' alerts.js says the same).
constexpr char kFixPrefix[] = "ovi.error.fix.";
constexpr char kDescriptionPrefix[] = "ovi.error.desc.";

// Keys that native code composes at run time, which no literal in its sources shows whole: the
// titles made as message key + ".title", and the menu's items ("ovi.menu." + item title).
const char* const kComposedNativeKeys[] = {
    "ovi.error.init.compatibility.product.generic.title",
    "ovi.error.init.compatibility.product.olderVersionAvailable.title",
    "ovi.error.product.updateRequired.title",
    "ovi.menu.Install",
    "ovi.menu.Quit",
};

// Every placeholder a translation may hold.
const std::set<std::string> kPlaceholders = {"{appName}", "{0}", "{minOS}"};

// A file that cannot be opened gives an empty string and no failure, so it just adds no keys. The
// sample keys in the first test guard against collectors that come back empty in this way.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Quoted translation keys: "ovi." and at least two more dotted parts ("ovi.url_type" and the
// like are analytics names, not translations).
void CollectQuotedKeys(const std::string& text, std::set<std::string>& keys) {
  // The last character may not be a dot, so a bare prefix such as "ovi.error.fix." is not taken
  // for a key, while "ovi.common.continue" matches whole. Only double-quoted text counts: a key in
  // single quotes goes unnoticed. Group 1 is the key without its quotes.
  static const std::regex kKey(R"re("(ovi\.[A-Za-z0-9_]+\.[A-Za-z0-9_.]*[A-Za-z0-9_])")re");
  for (std::sregex_iterator it(text.begin(), text.end(), kKey), end; it != end; ++it) {
    keys.insert((*it)[1].str());
  }
}

// Empty message and title keys are skipped, since an empty key would later be looked up in every
// table and reported as lacking. Fixes arrive as bare ids and get their prefix here:
// "mac.openActivityMonitor" becomes "ovi.error.fix.mac.openActivityMonitor".
void AddErrorKeys(const std::string& message, const std::string& title,
                  const std::vector<std::string>& fixes, std::set<std::string>& keys) {
  if (!message.empty()) keys.insert(message);
  if (!title.empty()) keys.insert(title);
  for (const std::string& fix : fixes) keys.insert(kFixPrefix + fix);
}

// The keys of the error tables, by asking them for every code they could be given.
std::set<std::string> ErrorTableKeys() {
  std::set<std::string> keys;
  // Sweeping the whole range spares a list of the codes in use, but an error code above 1000 is
  // not covered until this limit is raised.
  for (int32_t code = 0; code <= 1000; ++code) {
    const WorkflowErrorKeys installer = LookupWorkflowErrorKeys(code);
    AddErrorKeys(installer.messageKey, installer.titleKey, installer.fixKeys, keys);
    // The product alert is asked for with both values of the flag, so keys that appear for only
    // one of them are collected too.
    for (const bool translated : {false, true}) {
      const ProductErrorAlert product = ProductInstallManager::productErrorAlert(code, translated);
      AddErrorKeys(product.messageKey, product.titleKey, product.fixActions, keys);
      if (!product.additionalDescription.empty()) {
        keys.insert(kDescriptionPrefix + product.additionalDescription);
      }
    }
  }
  // These keys come from functions that take no error code, so the sweep above does not ask for
  // them.
  const WorkflowErrorKeys tmp = TmpFolderErrorKeys();
  AddErrorKeys(tmp.messageKey, tmp.titleKey, tmp.fixKeys, keys);
  for (const bool unreachable : {false, true}) {
    const WorkflowErrorKeys network = NetworkErrorKeys(unreachable);
    AddErrorKeys(network.messageKey, network.titleKey, network.fixKeys, keys);
  }
  return keys;
}

// Literal keys in the native sources (tests left out).
std::set<std::string> NativeSourceKeys() {
  std::set<std::string> keys;
  for (const char* folder : {"installer", "ui", "signin", "services"}) {
    // The directory iterator throws on a folder that does not exist, so an absent one is passed
    // over first.
    if (!fs::exists(kProject / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kProject / folder)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      // Keys quoted in tests and their helpers may be made up, and would otherwise be demanded of
      // every table. The name is matched anywhere for "test_", so a source called "latest_x.cpp"
      // would be left out as well.
      if (name.ends_with("_test.cpp") || name.find("test_") != std::string::npos ||
          entry.path().string().find("/testdata/") != std::string::npos) {
        continue;
      }
      CollectQuotedKeys(ReadFile(entry.path()), keys);
    }
  }
  for (const char* key : kComposedNativeKeys) keys.insert(key);
  return keys;
}

// Literal keys in the pages' files.
std::set<std::string> PageKeys() {
  std::set<std::string> keys;
  CollectQuotedKeys(ReadFile(kProject / "resources/index.html"), keys);
  // Only the top level of the folder is read; a script in a subfolder would need a recursive
  // iterator here.
  for (const auto& entry : fs::directory_iterator(kProject / "resources/js")) {
    if (entry.path().extension() == ".js") CollectQuotedKeys(ReadFile(entry.path()), keys);
  }
  return keys;
}

// One translation file: the locale is its name without the extension, "en_US" for en_US.json, and
// the texts are keyed by translation key.
struct Table {
  std::string locale;
  std::map<std::string, std::string> texts;
};

// Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function that
// returns void. Each bad file or value is therefore reported and skipped, and the rest are still
// loaded.
std::vector<Table> TranslationTables() {
  std::vector<Table> tables;
  for (const auto& entry : fs::directory_iterator(kProject / "translations")) {
    if (entry.path().extension() != ".json") continue;
    Json::Value root;
    EXPECT_TRUE(json_members::ParseJson(ReadFile(entry.path()), root)) << entry.path();
    EXPECT_TRUE(root.isObject()) << entry.path();
    // Member names can only be asked of an object, so a table with another root is dropped after
    // its failure is recorded.
    if (!root.isObject()) continue;
    Table table{entry.path().stem().string(), {}};
    for (const std::string& name : root.getMemberNames()) {
      EXPECT_TRUE(root[name].isString()) << table.locale << ": " << name;
      if (root[name].isString()) table.texts[name] = root[name].asString();
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

// The result is a set, so order and repetition are lost: "{0} of {0}" and "{0}" both give just
// "{0}". That lets a translation reorder its placeholders or repeat one.
std::set<std::string> PlaceholdersOf(const std::string& text) {
  static const std::regex kPlaceholder(R"(\{[^{}]*\})");
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
    found.insert(it->str());
  }
  return found;
}

// Each sample key stands for one branch of a collector: message, title, fix, product message and
// description for the error tables, then a literal and a composed key for the native sources. If a
// key is renamed, its sample must follow.
TEST(TranslationsTest, TheCollectedKeysReachIntoEveryTableAndSource) {
  // A collector that finds nothing would pass every check below.
  const std::set<std::string> errors = ErrorTableKeys();
  EXPECT_TRUE(errors.contains("ovi.error.download.permision"));
  EXPECT_TRUE(errors.contains("ovi.error.generic.serverUnreachable.title"));
  EXPECT_TRUE(errors.contains("ovi.error.fix.mac.openActivityMonitor"));
  EXPECT_TRUE(errors.contains("ovi.error.product.platformIneligible.macarm64"));
  EXPECT_TRUE(errors.contains("ovi.error.desc.product.installInOVD"));
  const std::set<std::string> native = NativeSourceKeys();
  EXPECT_TRUE(native.contains("ovi.common.continue"));
  EXPECT_TRUE(native.contains("ovi.error.init.productAlreadyInstalled.title"));
  EXPECT_FALSE(native.contains("ovi.url_type"));
  const std::set<std::string> pages = PageKeys();
  EXPECT_TRUE(pages.contains("ovi.welcome.title"));
  EXPECT_TRUE(pages.contains("ovi.quit.feedback.NoZelvoID"));
  // With a single table, the comparison between tables would only hold it against itself.
  EXPECT_GE(TranslationTables().size(), 2u);
}

TEST(TranslationsTest, EveryTableHoldsEveryKeyTheNativeSideAndThePagesUse) {
  struct Source {
    const char* what;
    std::set<std::string> keys;
  };
  // The keys are collected once, ahead of the loop over tables, because collecting them reads the
  // whole source tree.
  const Source sources[] = {
      {"the error tables", ErrorTableKeys()},
      {"the native sources", NativeSourceKeys()},
      {"the pages", PageKeys()},
  };
  for (const Table& table : TranslationTables()) {
    for (const Source& source : sources) {
      for (const std::string& key : source.keys) {
        EXPECT_TRUE(table.texts.contains(key))
            << table.locale << " lacks " << key << ", which " << source.what << " use";
      }
    }
  }
}

// Compares in both directions against en_US, so a key added to or dropped from just one table
// fails whichever table it is.
TEST(TranslationsTest, EveryTableTranslatesTheSameKeysWithTheSamePlaceholders) {
  const std::vector<Table> tables = TranslationTables();
  // Points into the vector, which is const and so cannot reallocate while the pointer is in use.
  const Table* english = nullptr;
  for (const Table& table : tables) {
    if (table.locale == "en_US") english = &table;
  }
  // Has to be fatal, as everything below dereferences the pointer.
  ASSERT_NE(nullptr, english) << "en_US.json is the fallback of every locale";
  for (const auto& [key, text] : english->texts) {
    EXPECT_FALSE(text.empty()) << "en_US: " << key;
    for (const std::string& placeholder : PlaceholdersOf(text)) {
      EXPECT_TRUE(kPlaceholders.contains(placeholder)) << key << ": " << placeholder;
    }
  }
  for (const Table& table : tables) {
    for (const auto& [key, text] : table.texts) {
      EXPECT_TRUE(english->texts.contains(key)) << table.locale << " has " << key << " alone";
    }
    for (const auto& [key, text] : english->texts) {
      const auto found = table.texts.find(key);
      if (found == table.texts.end()) {
        ADD_FAILURE() << table.locale << " lacks " << key;
        continue;
      }
      EXPECT_FALSE(found->second.empty()) << table.locale << ": " << key;
      // Sets are compared, so a translation fails when it loses a placeholder or brings in
      // another, not when it moves one.
      EXPECT_EQ(PlaceholdersOf(text), PlaceholdersOf(found->second))
          << table.locale << ": " << key;
    }
  }
}

}  // namespace
