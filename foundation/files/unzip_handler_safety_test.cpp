/*
 * Runs UnzipHandler on archives whose entries point out of the destination folder and on archives
 * that are damaged, and checks what is left on disk as well as the returned result. The tests
 * describe entries with helpers such as File and Link, extract them, then look at the destination,
 * at the folders around it and in places at the log. Everything happens below the fixture's
 * temporary folder, so an entry that did get out would land where a test can find it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "foundation/files/unzip_handler.h"
#include "foundation/files/unzip_test_support.h"

namespace unzip_test {
namespace {

TEST_F(UnzipHandlerTest, RefusesEntriesThatLeaveTheDestination) {
  // An absolute path inside the temporary folder, so that the check at the end of the test can
  // look for it.
  const std::string absolute = temp_.path() + "/absolute.txt";
  struct Case {
    const char* label;
    Entry entry;
    const char* created;  // where the entry would have landed, below dest_
  };
  const std::vector<Case> cases = {
      {"parent", File("../evil.txt", "x"), "../evil.txt"},
      {"nested parent", File("a/../../evil.txt", "x"), "../evil.txt"},
      {"backslashes", File("a\\..\\..\\evil.txt", "x"), "../evil.txt"},
      {"bare parent", File("..", "x"), ".."},
      {"absolute", File(absolute, "x"), "../absolute.txt"},
      {"absolute link", Link("l", "/etc/passwd"), "l"},
      {"link to parent", Link("l", "../outside"), "l"},
      {"nested link to parent", Link("a/l", "../../outside"), "a/l"},
      {"empty link", Link("l", ""), "l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An ordinary entry comes first, and the last check of the test reads it back: refusing a
    // later entry fails the call but keeps what was already extracted.
    EXPECT_FALSE(Extract({File("first.txt", "1"), c.entry}));
    EXPECT_TRUE(Logged("Refused"));
    // The destination's parent exists in any case, so its presence would prove nothing for "..".
    if (std::string(c.created) != "..") {
      EXPECT_FALSE(Exists(Out(c.created)));
    }
  }
  EXPECT_FALSE(Exists(temp_.path() + "/evil.txt"));
  EXPECT_FALSE(Exists(absolute));
  EXPECT_EQ("1", ReadAll(Out("first.txt")));
}

TEST_F(UnzipHandlerTest, RefusesLinksThatLeadOutThroughOtherLinks) {
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    const char* refused;
  };
  // Read as plain text, both targets of "a" stay inside: "b/.." is the destination itself and
  // "p/q/b/../../../y" is "y". Followed on disk they do not. In the first case "b" is the
  // destination, so ".." is its parent. In the second "p/q/b" leads to "x" at the top, and three
  // steps up from there end two levels above the destination.
  const std::vector<Case> cases = {
      {"link to the root", {Link("b", "."), Link("a", "b/..")}, "a"},
      {"link that climbs", {Link("p/q/b", "../../x"), Link("a", "p/q/b/../../../y")}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A destination for each case keeps the links of one from affecting the next.
    const std::string destination = temp_.path() + "/" + c.label;
    EXPECT_FALSE(Extract(c.entries, destination));
    EXPECT_FALSE(Exists(destination + "/" + c.refused));
    EXPECT_TRUE(Logged("it leads out of the destination folder"));
  }
}

TEST_F(UnzipHandlerTest, DoesNotFollowLinksPlantedInTheDestination) {
  ASSERT_EQ(0, ::mkdir(dest_.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((outside_ + "/sub").c_str(), 0755));
  WriteAll(outside_ + "/secret.txt", "secret");
  ASSERT_EQ(0, ::symlink(outside_.c_str(), Out("evil").c_str()));
  ASSERT_EQ(0, ::symlink((outside_ + "/secret.txt").c_str(), Out("file").c_str()));

  // The link is a parent in each path here. In the second and third, the folder right above the
  // new item is the real "sub", so looking at the last parent alone would not reveal the link. The
  // fourth reaches "evil" through its metadata entry.
  EXPECT_FALSE(Extract({File("evil/x.txt", "x")}));
  EXPECT_FALSE(Extract({File("evil/sub/x.txt", "x")}));
  EXPECT_FALSE(Extract({Folder("evil/sub/new/")}));
  EXPECT_FALSE(Extract({File("__MACOSX/._evil", AppleDouble("", {{"k", "v"}}, ""))}));
  EXPECT_EQ(std::vector<std::string>({"secret.txt", "sub"}), [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside_)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }());
  EXPECT_TRUE(std::filesystem::is_empty(outside_ + "/sub"));

  // A file entry replaces a planted link instead of writing through it.
  EXPECT_TRUE(Extract({File("file", "new")}));
  EXPECT_EQ("secret", ReadAll(outside_ + "/secret.txt"));
  EXPECT_TRUE(S_ISREG(ModeOf(Out("file"))));
  EXPECT_EQ("new", ReadAll(Out("file")));
}

TEST_F(UnzipHandlerTest, DestinationThatIsALinkIsRefused) {
  const std::string link = temp_.path() + "/link-dest";
  ASSERT_EQ(0, ::symlink(outside_.c_str(), link.c_str()));
  EXPECT_FALSE(Extract({File("a.txt", "a")}, link));
  EXPECT_TRUE(Logged("Folder creation failed: " + link));
  EXPECT_FALSE(Exists(outside_ + "/a.txt"));
}

// Offset of an entry's data: after its local header, name and extra field.
uint64_t DataOffset(const std::string& archive, uint64_t localHeader) {
  const std::string bytes = ReadAll(archive);
  auto le16 = [&](size_t at) {
    return static_cast<uint64_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // The fixed part of the local header has 30 bytes, with the name length at 26 and the extra
  // length at 28. A header at 100 with the name "data.bin" and no extra field puts the data at
  // 138.
  return localHeader + 30 + le16(localHeader + 26) + le16(localHeader + 28);
}

TEST_F(UnzipHandlerTest, DamagedArchivesFailWithoutPartialFiles) {
  struct Case {
    const char* label;
    int method;
    bool encrypt;
    bool truncate;
    bool flip;
  };
  const std::vector<Case> cases = {
      {"truncated archive", Z_DEFLATED, false, true, false},
      {"stored data damaged", 0, false, false, true},
      {"deflated data damaged", Z_DEFLATED, false, false, true},
      {"encrypted data read as plain", Z_DEFLATED, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string destination = temp_.path() + "/" + c.label;
    // Random bytes hardly compress, so this entry makes up nearly the whole archive and the middle
    // of the file falls within its data.
    Entry damaged = File("data.bin", RandomBytes(200000, 4));
    damaged.method = c.method;
    if (c.encrypt) damaged.password = "secret";
    ASSERT_TRUE(WriteArchive(archive_, {File("keep.txt", "k"), damaged}));
    if (c.truncate)
      std::filesystem::resize_file(archive_, std::filesystem::file_size(archive_) / 2);
    if (c.flip) {
      UnzipHandler reader(archive_.c_str());
      UnzipEntryInfo info;
      ASSERT_TRUE(reader.GoToFirstFileWithExtension("bin"));
      ASSERT_TRUE(reader.GetCurrentFileInfo(info));
      const auto at = static_cast<std::streamoff>(DataOffset(archive_, info.localHeaderOffset) +
                                                  info.compressedSize / 2);
      std::fstream file(archive_, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(at);
      const char byte = static_cast<char>(file.get());
      // The read moved the position on by one, and a file stream needs a seek between reading and
      // writing.
      file.seekp(at);
      file.put(static_cast<char>(~byte));
    }
    EXPECT_FALSE(handler_.ExtractZipFile(archive_.c_str(), destination.c_str(), false, -1));
    EXPECT_FALSE(Exists(destination + "/data.bin"));
    // A case may fail before the destination is created, and then there is no folder to search.
    if (Exists(destination)) {
      EXPECT_FALSE(HasTemporaryLeftovers(destination));
    }
  }
}

}  // namespace
}  // namespace unzip_test
