/*
 * Runs the reader over intact, foreign and damaged files, then over a folder in the file's place,
 * and last reads back what the writer made.
 */
#include "installer/workflow/pii_notice_prefs.h"

#include <gtest/gtest.h>

#include "foundation/files/file_utils.h"
#include "installer/workflow/workflow_test_fixture.h"

namespace {

using PIINoticePrefsTest = WorkflowTest;

TEST_F(PIINoticePrefsTest, ReadsWhatItWritesAndSurvivesDamage) {
  const std::string path = PIINoticePrefsPath();
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(isPIINoticeShown());
  // "yes" passes because the reader upper-cases the value before comparing; "TRUE" fails because
  // "YES" is the one accepted word.
  const std::pair<const char*, bool> files[] = {
      {"<prefs><property key=\"piiNoticeShown\">yes</property></prefs>", true},
      {"<prefs><property key=\"piiNoticeShown\">TRUE</property></prefs>", false},
      {"<prefs><property key=\"other\">YES</property></prefs>", false},
      {"not xml", false},
  };
  std::string folder = path;
  FileUtils::GetParentFolderPath(folder);
  file_test::MakeFolder(folder);
  for (const auto& [content, shown] : files) {
    file_test::WriteFile(path, content);
    EXPECT_EQ(isPIINoticeShown(), shown) << content;
  }
  // A folder in the file's place is removed by the reader and replaced by the writer.
  FileUtils::DeleteFile(path);
  // The inner folder makes the one at the path non-empty, so its removal has to be recursive.
  file_test::MakeFolder(path + "/inner");
  EXPECT_FALSE(isPIINoticeShown());
  EXPECT_FALSE(FileUtils::PathExists(path));
  file_test::MakeFolder(path);
  context_->locale = "fr_FR";
  view().localizedStrings["ovi.common.continue"] = "Continuer";
  savePIINoticePrefs(*context_);
  EXPECT_TRUE(isPIINoticeShown());
  std::string written;
  ASSERT_TRUE(FileUtils::ReadFileContent(path, written));
  // Each part spans the key and its value, which ties the two together. The timestamp is matched
  // by its first two digits, so the test does not depend on the current time.
  for (const char* part :
       {"key=\"piiNoticeVersion\">2.0<", "key=\"locale\">fr_FR<", "key=\"consentButtonLabel\">Continuer<",
        "key=\"timestamp\">20"}) {
    EXPECT_NE(written.find(part), std::string::npos) << part;
  }
}

}  // namespace
