/*
 * Exercises the file log target and the log-control settings against real files in a test home
 * folder. The fixture supplies that home, and StartTarget takes a target through level, file and
 * start; WriteRecord then plays the logger's part, and the tests read the files back. Tests that
 * check the text of records write to KORClient_default.log, which rotation leaves alone, so the
 * lines stay where they are looked for. Masking and the parsing of control settings are also
 * tested directly, without a target.
 */
#include "identity/infra/log_target_default.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <regex>
#include <string>
#include <vector>

#include "identity/infra/file_utils.h"
#include "identity/infra/log_control.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

using file_test::ReadFile;
using file_test::WriteFile;

// The attribute needs a declaration of its own, since GCC rejects it in this place on a
// definition. The format is parameter 4 and its arguments begin at 5, so the compiler checks the
// format strings the tests pass.
void WriteRecord(LogTargetBase& target, LogLevel level, const std::string& errorId,
                 const char* format, ...) __attribute__((format(printf, 4, 5)));
void WriteRecord(LogTargetBase& target, LogLevel level, const std::string& errorId,
                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Timestamp 0 asks for the current time. "KOR" and "reserved" are the two values the target
  // leaves out of the line.
  target.Write(level, "session-7", "KOR", "kor-lib", "Tag", errorId, "reserved", format, args, 0);
  va_end(args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty entry: "a\nb\n" gives two lines. Without one, end is npos and
  // substr takes the rest of the text.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  ListFilesInFolder(folder, names);
  // Sorted so that a test can pick a file by index, whatever order the folder lists them in.
  std::sort(names.begin(), names.end());
  return names;
}

class LogTargetDefaultTest : public ::testing::Test {
 protected:
  std::string Logs() const { return host_.home() + "/Library/Logs"; }
  // For tests that need the folder before a target exists; otherwise SetLogFile has it made.
  void MakeLogs() const { file_test::MakeFolder(host_.home() + "/Library/Logs", 0700); }

  // A started target writing `fileName` in the Logs folder.
  std::unique_ptr<LogTargetDefault> StartTarget(const std::string& fileName,
                                                LogLevel level = kLogLevelInfo,
                                                const std::string& appId = "") {
    auto target = std::make_unique<LogTargetDefault>("KOR");
    // The level is set before the file name, so markers are looked up under the default name and
    // not under fileName.
    target->SetLogLevel(level, appId);
    EXPECT_TRUE(target->SetLogFile(fileName, ""));
    EXPECT_TRUE(target->Start());
    return target;
  }

  file_test::ScopedTestHost host_{file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot};
};

TEST_F(LogTargetDefaultTest, RecordLineFormat) {
  auto target = StartTarget("KORClient_default.log");
  WriteRecord(*target, kLogLevelInfo, "", "%s: said \"%d\"", "Run", 7);
  // An empty message drops the whole Description field, while the error id brings in ErrorID.
  WriteRecord(*target, kLogLevelError, "E1", "%s", "");
  const std::vector<std::string> lines = Lines(ReadFile(Logs() + "/KORClient_default.log"));
  ASSERT_EQ(2u, lines.size());
  // A colon, not a dot, stands before the milliseconds, and the zone offset has none, as in
  // 14:07:09:042+0100.
  const std::string stamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}:\d{3}[+-]\d{4})";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("SessionID=session-7 Timestamp=" + stamp +
                           R"( ThreadID=\d+ Component=kor-lib_Tag Description="Run: said "7"")")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("SessionID=session-7 Timestamp=" + stamp +
                                                    R"( ThreadID=\d+ Component=kor-lib_Tag)"
                                                    R"( ErrorID=E1)")))
      << lines[1];
}

// With warn as the threshold, info is dropped and warn itself is kept, because Write turns away
// just the levels strictly below it.
TEST_F(LogTargetDefaultTest, ThresholdIsInclusive) {
  auto target = StartTarget("KORClient_default.log", kLogLevelWarn);
  WriteRecord(*target, kLogLevelInfo, "", "%s", "below");
  WriteRecord(*target, kLogLevelWarn, "", "%s", "equal");
  const std::string text = ReadFile(Logs() + "/KORClient_default.log");
  EXPECT_EQ(std::string::npos, text.find("below"));
  EXPECT_NE(std::string::npos, text.find("equal"));
}

// The rows fix the order rules as well as the matches. A ".eyJ" counts when an "eyJ" comes before
// it, and when a token and a password occur together the token text wins, since it replaces the
// message before the password search runs.
TEST(LogMaskTest, TokensAndPasswordsAreNeverWritten) {
  struct Case {
    const char* message;
    const char* written;
  };
  const Case cases[] = {
      {"token eyJhbGci.eyJzdWIi.sig", "Found access/device token. Log skipped."},
      {"eyJ alone", "eyJ alone"},
      {"only .eyJ here", "only .eyJ here"},
      {"head .eyJx then eyJy", "head .eyJx then eyJy"},
      {"user=a&password=b", "Log skipped."},
      {"eyJa.eyJb password=c", "Found access/device token. Log skipped."},
      {"plain", "plain"},
  };
  for (const Case& test : cases) EXPECT_EQ(test.written, MaskLogMessage(test.message));
}

TEST_F(LogTargetDefaultTest, LongMessageIsCutWholeCharactersOnly) {
  auto target = StartTarget("KORClient_default.log");
  // 4093 ASCII bytes and then a three-byte character that would end past byte 4094.
  const std::string ascii(4093, 'a');
  WriteRecord(*target, kLogLevelInfo, "", "%s%s", ascii.c_str(), "\xe2\x82\xac and more");
  WriteRecord(*target, kLogLevelInfo, "", "%s", std::string(5000, 'b').c_str());
  const std::vector<std::string> lines = Lines(ReadFile(Logs() + "/KORClient_default.log"));
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("Description=\"" + ascii + "\""));
  EXPECT_NE(std::string::npos, lines[1].find("Description=\"" + std::string(4094, 'b') + "\""));
}

TEST_F(LogTargetDefaultTest, CreatedFileIsTheConsoleUsersAndPrivate) {
  MakeLogs();
  auto target = StartTarget("KORClient_app1.log");
  struct stat status {};
  ASSERT_EQ(0, stat((Logs() + "/KORClient_app1.log").c_str(), &status));
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(0600u, status.st_mode & 0777);
  EXPECT_EQ(host_.uid(), status.st_uid);
}

TEST_F(LogTargetDefaultTest, PlantedLinkIsNeverWrittenThrough) {
  MakeLogs();
  const file_test::TempFolder elsewhere;
  WriteFile(elsewhere / "victim", "untouched");
  // The link is in place before SetLogFile runs, whose probing open is the first to meet it.
  ASSERT_EQ(0, symlink((elsewhere / "victim").c_str(), (Logs() + "/KORClient_app1.log").c_str()));
  auto target = StartTarget("KORClient_app1.log");
  WriteRecord(*target, kLogLevelInfo, "", "%s", "record");
  EXPECT_EQ("untouched", ReadFile(elsewhere / "victim"));
  struct stat status {};
  // lstat looks at the name itself; stat would follow a surviving link and report the victim,
  // which is a regular file too.
  ASSERT_EQ(0, lstat((Logs() + "/KORClient_app1.log").c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(LogTargetDefaultTest, StartRotatesAnEarlierRunsContentButNeverTheDefaultFile) {
  MakeLogs();
  WriteFile(Logs() + "/KORClient_Mirabo12.1.log", "earlier run\n");
  WriteFile(Logs() + "/KORClient_empty.log", "");
  WriteFile(Logs() + "/KORClient_default.log", "earlier default\n");
  auto rotated = StartTarget("KORClient_Mirabo12.1.log");
  auto empty = StartTarget("KORClient_empty.log");
  auto fixed = StartTarget("KORClient_default.log");

  const std::vector<std::string> files = FolderFiles(Logs());
  // Three original files and one copy: for the empty file CheckRotation returns before copying,
  // and the default file is excluded by its name.
  ASSERT_EQ(4u, files.size());
  // The copy sorts first because a space comes before the dot of ".log", and a capital M before
  // the lower-case d and e of the other names.
  EXPECT_TRUE(std::regex_match(
      files[0], std::regex(R"(KORClient_Mirabo12\.1 \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}-\d{3}\.log)")))
      << files[0];
  EXPECT_EQ("earlier run\n", ReadFile(Logs() + "/" + files[0]));
  EXPECT_EQ("", ReadFile(Logs() + "/KORClient_Mirabo12.1.log"));
  EXPECT_EQ("earlier default\n", ReadFile(Logs() + "/KORClient_default.log"));
  struct stat status {};
  ASSERT_EQ(0, stat((Logs() + "/" + files[0]).c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 0777);
  EXPECT_EQ(host_.uid(), status.st_uid);
}

TEST_F(LogTargetDefaultTest, ControlFileSetsLevelAndCapsTheRotationInterval) {
  MakeLogs();
  struct Case {
    const char* json;
    LogLevel level;
    // In seconds, whereas uploadInterval in the JSON is in milliseconds.
    int64_t rotation;
  };
  // 600000 ms become 600 s; 86400000 ms would be 86400 s and lose to the default 1800; an interval
  // of 0 comes out as 60 s. The unknown level "chatty" counts as info. In the first row warn
  // replaces the requested info, so the file can raise the threshold as well as lower it.
  const Case cases[] = {
      {R"({"level": "warn"})", kLogLevelWarn, 1800},
      {R"({"level": "DEBUG", "uploadInterval": 600000})", kLogLevelDebug, 600},
      {R"({"level": "chatty", "uploadInterval": 86400000})", kLogLevelInfo, 1800},
      {R"({"uploadInterval": 0})", kLogLevelInfo, 60},
  };
  for (const Case& test : cases) {
    WriteFile(Logs() + "/KORClient_Mirabo1.korlogcontrolconfig", test.json);
    // A fresh target for each row, because the interval can only shrink: after 600 a reused one
    // could not show 1800 again.
    LogTargetDefault target("KOR");
    target.SetLogLevel(kLogLevelInfo, "Mirabo1");
    EXPECT_EQ(test.level, target.GetLogLevel()) << test.json;
    EXPECT_EQ(test.rotation, target.GetRotationInterval()) << test.json;
  }
  // Without an application id the control file is not read.
  LogTargetDefault target("KOR");
  // The last control file is still in the folder and would give info, so a level that stays at
  // error shows it was not read.
  target.SetLogLevel(kLogLevelError, "");
  EXPECT_EQ(kLogLevelError, target.GetLogLevel());
}

TEST_F(LogTargetDefaultTest, MarkersLowerTheLevelInTheirOrder) {
  MakeLogs();
  WriteFile(Logs() + "/mqt.trace", "");
  WriteFile(Logs() + "/KORClientDefault.debug", "");
  LogTargetDefault target("KOR");
  target.SetLogLevel(kLogLevelInfo, "");
  EXPECT_EQ(kLogLevelDebug, target.GetLogLevel());  // the target's own marker comes first

  DeleteFile(Logs() + "/KORClientDefault.debug");
  // The threshold is set anew because the first call left debug in it, and the markers start from
  // the level passed in.
  target.SetLogLevel(kLogLevelInfo, "");
  EXPECT_EQ(kLogLevelTrace, target.GetLogLevel());
  // An unusable control file falls back to the markers too.
  WriteFile(Logs() + "/KORClient_app.korlogcontrolconfig", R"({"uploadInterval": -5})");
  target.SetLogLevel(kLogLevelInfo, "app");
  EXPECT_EQ(kLogLevelTrace, target.GetLogLevel());
}

// The slash makes this more than a bare file name. Start then has to fail through enabled_: path_
// is still empty, and without that flag Start would go on to the default file.
TEST_F(LogTargetDefaultTest, UnusableFileNameDisablesTheTarget) {
  LogTargetDefault target("KOR");
  EXPECT_FALSE(target.SetLogFile("sub/KORClient.log", ""));
  EXPECT_FALSE(target.Start());
}

TEST_F(LogTargetDefaultTest, IdentifierRecord) {
  auto target = StartTarget("KORClient_default.log");
  // An empty extra value leaves out the whole ExtraID field, not just its content.
  target->WriteIdentifiers("s", "codec", "device", "user", "");
  target->WriteIdentifiers("s", "c", "d", "u", "extra");
  const std::vector<std::string> lines = Lines(ReadFile(Logs() + "/KORClient_default.log"));
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(" CodecID=codec DeviceID=device OSUserID=user"));
  EXPECT_EQ(std::string::npos, lines[0].find("ExtraID"));
  EXPECT_NE(std::string::npos, lines[1].find("OSUserID=u ExtraID=extra"));
}

TEST(LogControlTest, DeserializeTable) {
  struct Case {
    const char* json;
    LogLevel level;
    const char* name;
    uint64_t interval;
    bool sessionStart;
  };
  // What a row omits shows the default: an interval of 86400000 ms, upload on session start, level
  // info. An unknown level name such as "verbose" also ends as info, and names are matched in
  // either case.
  const Case cases[] = {
      {R"({"level": "warn"})", kLogLevelWarn, "WARN", 86400000, true},
      {R"({"level": "verbose", "uploadOnSessionStart": false})", kLogLevelInfo, "INFO", 86400000,
       false},
      {R"({"level": "ALL", "uploadInterval": 600000})", kLogLevelAll, "ALL", 600000, true},
      {R"({"uploadInterval": 1e30})", kLogLevelInfo, "INFO", 86400000, true},
  };
  for (const Case& test : cases) {
    Json::Value object;
    ASSERT_TRUE(Json::Reader().parse(test.json, object));
    LogControl control;
    // This row must throw, so its other columns are not compared.
    if (std::string(test.json).find("1e30") != std::string::npos) {
      EXPECT_ANY_THROW(control.Deserialize(object));
      continue;
    }
    control.Deserialize(object);
    EXPECT_EQ(test.level, control.GetLevel()) << test.json;
    EXPECT_EQ(test.name, control.GetLevelName()) << test.json;
    EXPECT_EQ(test.interval, control.GetUploadInterval()) << test.json;
    EXPECT_EQ(test.sessionStart, control.GetUploadOnSessionStart()) << test.json;
    EXPECT_EQ(0u, control.GetMinFileUploadSize());
    EXPECT_EQ(1000u, control.GetMaxFileUploadSize());
  }
  // All three parse as JSON, so the exception has to come from Deserialize: a negative interval,
  // an object where the level belongs, and an array as the root.
  for (const char* wrong : {R"({"uploadInterval": -1})", R"({"level": {"x": 1}})", "[1]"}) {
    Json::Value object;
    ASSERT_TRUE(Json::Reader().parse(wrong, object));
    LogControl control;
    EXPECT_ANY_THROW(control.Deserialize(object)) << wrong;
  }
}

TEST(LogControlTest, SavedFileReadsBack) {
  const file_test::ScopedTestHost host;
  Json::Value object;
  // Debug and 5 both differ from the defaults, info and 0, so finding them again proves that they
  // came from the saved file.
  ASSERT_TRUE(Json::Reader().parse(R"({"level": "debug", "minFileUploadSize": 5})", object));
  auto control = std::make_shared<LogControl>();
  control->Deserialize(object);
  SaveLogControl("app", control);
  Json::Value read;
  // The file name is built from the application id: "app" gives KORClient_app.korlogcontrolconfig
  // in the Logs folder.
  ASSERT_TRUE(
      ReadLogControlJson(host.home() + "/Library/Logs/KORClient_app.korlogcontrolconfig", read));
  LogControl again;
  again.Deserialize(read);
  EXPECT_EQ(kLogLevelDebug, again.GetLevel());
  EXPECT_EQ(5u, again.GetMinFileUploadSize());
  SaveLogControl("", control);  // nothing without an application id
}

}  // namespace
}  // namespace zelvo::kor::internal
