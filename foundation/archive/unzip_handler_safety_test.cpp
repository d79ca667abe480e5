/*
 * Runs archives that try to leave the destination, or that are damaged or contradictory, through
 * the extractor and checks what ends up on disk. A test builds an archive from entries, extracts
 * it and compares the result, the log text and the paths that may exist afterwards. Where rows of
 * a table need a fresh folder, it is named after the row's label, so labels must stay unique and
 * usable as file names. The last tests watch attributes, temporary files and folder modes.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "foundation/archive/unzip_handler.h"
#include "foundation/archive/unzip_test_support.h"
#include "tests/support/file_test_folder.h"

namespace unzip_test {
namespace {

// Each refused entry follows a good one in the same archive. Extract must report failure, yet
// first.txt has to be there at the end, so a refusal does not undo earlier entries.
TEST_F(UnzipHandlerTest, RefusesEntriesThatLeaveTheDestination) {
  const std::string absolute = temp_.path() + "/absolute.txt";
  struct Case {
    const char* label;
    Entry entry;
    const char* created;  // where the entry would have landed, below dest_
  };
  // Paths are judged after resolving their parts: a/../../evil.txt goes into a, back to dest_ and
  // up once more, which is ../evil.txt. Backslashes count as separators, so the third name ends in
  // the same place.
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
    EXPECT_FALSE(Extract({File("first.txt", "1"), c.entry}));
    EXPECT_TRUE(Logged("Refused"));
    // dest_/.. is the folder that holds dest_ and exists anyway, so its presence says nothing
    // about the entry.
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
  // The target of a stays inside when only its text is reduced, but not once b is followed. With b
  // pointing to ".", b/.. is the parent of the destination. p/q/b lands on x at the top, from
  // where three steps up pass the destination by two levels.
  const std::vector<Case> cases = {
      {"link to the root", {Link("b", "."), Link("a", "b/..")}, "a"},
      {"link that climbs", {Link("p/q/b", "../../x"), Link("a", "p/q/b/../../../y")}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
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

  EXPECT_FALSE(Extract({File("evil/x.txt", "x")}));
  EXPECT_FALSE(Extract({File("evil/sub/x.txt", "x")}));
  EXPECT_FALSE(Extract({Folder("evil/sub/new/")}));
  // Metadata named ._evil belongs to evil, so applying it would reach the linked folder.
  EXPECT_FALSE(Extract({File("__MACOSX/._evil", AppleDouble("", {{"k", "v"}}, ""))}));
  EXPECT_EQ(std::vector<std::string>({"secret.txt", "sub"}), [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside_)) {
      names.push_back(entry.path().filename().string());
    }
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

// Inverts all eight bits of one byte in the middle of the entry's data, so the byte is certain to
// change; 0x41 becomes 0xBE. The entry must have data, or the position would lie behind it.
void FlipDataByte(const std::string& archive, const UnzipEntryInfo& info) {
  const uint64_t at = DataOffset(archive, info.localHeaderOffset) + info.compressedSize / 2;
  PatchFile(archive, at, std::string(1, static_cast<char>(~ReadAll(archive)[at])));
}

TEST_F(UnzipHandlerTest, DamagedArchivesFailWithoutPartialFiles) {
  // Random bytes hardly shrink under deflate, so half of the archive's length still falls inside
  // data.bin and the cut takes the directory at the end with it.
  const std::string content = RandomBytes(200000, 4);
  using Damage = std::function<void(const UnzipEntryInfo&)>;
  // Makes a damage that shifts both sizes in the central directory record and leaves the local
  // header alone. With (1, 1) a stored entry of 200000 bytes claims 200001 and reaches into
  // keep.txt. The returned function outlives this call, so it copies the two changes instead of
  // referring to them.
  auto setSizes = [&](int64_t compressedChange, int64_t uncompressedChange) {
    return [=, this](const UnzipEntryInfo& info) {
      const uint64_t record = CentralRecordOffset(archive_, "data.bin");
      PatchFile(archive_, record + 20,
                Le(static_cast<uint32_t>(info.compressedSize + compressedChange), 4) +
                    Le(static_cast<uint32_t>(info.uncompressedSize + uncompressedChange), 4));
    };
  };
  struct Case {
    const char* label;
    int method;
    bool encrypt;
    Damage damage;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"truncated archive", Z_DEFLATED, false,
       [&](const UnzipEntryInfo&) {
         std::filesystem::resize_file(archive_, std::filesystem::file_size(archive_) / 2);
       },
       "Failed to open the archive"},
      {"stored data damaged", 0, false, [&](const auto& info) { FlipDataByte(archive_, info); },
       "checksum mismatch"},
      {"deflated data damaged", Z_DEFLATED, false,
       [&](const auto& info) { FlipDataByte(archive_, info); }, "Failed to read the data of"},
      {"encrypted data read as plain", Z_DEFLATED, true, [](const auto&) {},
       "the entry is encrypted and no password was given"},
      {"stored size larger than the stream", 0, false, setSizes(1, 1),
       "the entry 'data.bin' at offset 0 overlaps the entry 'keep.txt'"},
      {"deflated size larger than the stream", Z_DEFLATED, false, setSizes(0, 1),
       "the data ends after 200000 of its 200001 bytes"},
      {"deflated size smaller than the stream", Z_DEFLATED, false, setSizes(0, -1),
       "the data runs past the entry's size of 199999 bytes"},
      {"unsupported method", Z_DEFLATED, false,
       [&](const auto& info) {
         // The method is at byte 10 of the central record and byte 8 of the local header. Both
         // change from 8 to 12, so that the two agree and only the method can be refused.
         PatchFile(archive_, CentralRecordOffset(archive_, "data.bin") + 10, "\x0c");
         PatchFile(archive_, info.localHeaderOffset + 8, "\x0c");
       },
       "unsupported compression method BZIP2 (12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string destination = temp_.path() + "/" + c.label;
    Entry damaged = File("data.bin", content);
    damaged.method = c.method;
    if (c.encrypt) damaged.password = "secret";
    ASSERT_TRUE(WriteArchive(archive_, {damaged, File("keep.txt", "k")}));
    {
      // A second handler reads the offsets and sizes while the archive is intact, and is gone
      // before handler_ opens the damaged file.
      UnzipHandler reader(archive_.c_str());
      UnzipEntryInfo info;
      ASSERT_TRUE(reader.GoToFirstFileWithExtension("bin"));
      ASSERT_TRUE(reader.GetCurrentFileInfo(info));
      c.damage(info);
    }
    EXPECT_FALSE(handler_.ExtractZipFile(archive_.c_str(), destination.c_str(), false, -1));
    EXPECT_TRUE(Logged(c.log));
    EXPECT_FALSE(Exists(destination + "/data.bin"));
    if (Exists(destination)) {
      EXPECT_FALSE(HasTemporaryLeftovers(destination));
    }
  }
}

TEST_F(UnzipHandlerTest, RefusesEntriesThatShareBytesLieOutsideTheArchiveOrCannotBeMade) {
  for (const HostileLayout& layout : HostileLayouts()) {
    SCOPED_TRACE(layout.label);
    const std::string destination = temp_.path() + "/" + layout.label;
    ASSERT_TRUE(layout.write(archive_, {}));
    EXPECT_FALSE(handler_.ExtractZipFile(archive_.c_str(), destination.c_str(), false, -1));
    EXPECT_TRUE(Logged(layout.log));
    for (const std::string& name : layout.absent) EXPECT_FALSE(Exists(destination + "/" + name));
  }
}

TEST_F(UnzipHandlerTest, TheLastEntryOfANameWins) {
  for (const DuplicateNames& row : DuplicateNameCases()) {
    SCOPED_TRACE(row.label);
    const std::string destination = temp_.path() + "/" + row.label;
    ASSERT_TRUE(WriteArchive(archive_, row.entries));
    EXPECT_TRUE(handler_.ExtractZipFile(archive_.c_str(), destination.c_str(), false, -1));
    row.check(destination + "/dup");
  }
}

TEST_F(UnzipHandlerTest, RefusesNamesLongerThanTheLimitInsteadOfCuttingThem) {
  const std::string folder = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                             std::string(200, 'f') + "/" + std::string(200, 'g') + "/" +
                             std::string(200, 'h') + "/";
  // Five folders of 200 letters with their slashes make 1005 bytes, so 19 more reach exactly 1024.
  // Each part stays below the usual 255-byte limit of Linux file systems.
  const std::string atLimit = folder + std::string(1024 - folder.size(), 'x');
  ASSERT_TRUE(Extract({File(atLimit, "fits")}));
  EXPECT_EQ("fits", ReadAll(Out(atLimit)));

  // Cut to 1024 bytes, both names would be the first one.
  EXPECT_FALSE(Extract({File(atLimit + "y", "long"), File(atLimit + "z", "longer")}));
  EXPECT_TRUE(Logged("its name is 1025 bytes long, more than the 1024 allowed"));
  EXPECT_EQ("fits", ReadAll(Out(atLimit)));
}

bool HasAttribute(const std::string& path, const char* name) {
  return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

TEST_F(UnzipHandlerTest, MetadataOnlyForOwnersInsideTheDestination) {
  if (!FileSystemTakesUserAttributes(temp_.path())) {
    GTEST_SKIP() << "the file system takes no user extended attributes";
  }
  const std::string metadata = AppleDouble("", {{"k", "v"}}, "");
  // Without the ._ prefix the owners are "..", ".", "sub/.." and an empty name. The first three
  // stand for dest_ or its parent and are refused; with the last, extraction succeeds but none of
  // the checked folders gets the attribute.
  for (const char* name : {"__MACOSX/._..", "__MACOSX/._.", "__MACOSX/sub/._..", "__MACOSX/._"}) {
    SCOPED_TRACE(name);
    const bool refused = std::string(name) != "__MACOSX/._";
    EXPECT_EQ(!refused, Extract({Folder("sub/"), File(name, metadata)}));
    if (refused) {
      EXPECT_TRUE(Logged(std::string("Refused entry '") + name + "'"));
    }
    for (const std::string& path : {temp_.path(), dest_, Out("sub"), Out("__MACOSX")}) {
      EXPECT_FALSE(HasAttribute(path, "user.k")) << path;
    }
  }
}

TEST_F(UnzipHandlerTest, TemporaryFilesStayPrivateUntilRenamed) {
  std::vector<mode_t> seen;
  // a.txt has one byte and thus one data event, during which its temporary file lies in dest_. The
  // metadata file is kept elsewhere, so its mode is read through targetPath when its entry is
  // done. That makes the two modes expected below.
  recorder_.answer = [&](const UnzipProgressEvent& event) {
    if (event.type == kUnzipEventData) {
      for (const auto& entry : std::filesystem::directory_iterator(dest_)) {
        if (entry.path().filename().string().rfind(".zovunz.", 0) == 0) {
          seen.push_back(ModeOf(entry.path().string()));
        }
      }
    } else if (event.type == kUnzipEventEntryDone && event.entryName == "__MACOSX/._a.txt") {
      seen.push_back(ModeOf(event.targetPath));
    }
    return 0;
  };
  ASSERT_TRUE(Extract(
      {File("a.txt", "A", 0100755), File("__MACOSX/._a.txt", AppleDouble("", {}, ""), 0100644)}));
  ASSERT_EQ(2u, seen.size());
  for (mode_t mode : seen) EXPECT_EQ(S_IFREG | 0600, mode);
  EXPECT_EQ(S_IFREG | 0755, ModeOf(Out("a.txt")));
}

// Runs `body` in a child process as an unprivileged user; its exit status is the result.
int RunAsOtherUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The groups have to change before the user id, because after setuid the process no longer has
    // the right to change them. Status 100 stays apart from the body's own values.
    if (setgroups(0, nullptr) != 0 || setgid(file_test::kOtherGid) != 0 ||
        setuid(file_test::kOtherUid) != 0) {
      _exit(100);
    }
    // _exit skips the exit handlers and the buffered output that the child has copied from the
    // test process.
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(UnzipHandlerTest, ReadOnlyFoldersGetTheirModeAfterTheirContents) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "switching to another user needs root";
  ASSERT_TRUE(WriteArchive(archive_, {Folder("ro/", 040555), Folder("ro/inner/", 040500),
                                      File("ro/inner/f.txt", "F"), File("ro/g.txt", "G")}));
  ASSERT_EQ(0, ::chmod(temp_.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(archive_.c_str(), 0644));
  file_test::MakeUserFolder(dest_);
  // Failed expectations in the child would not reach this process, so the exit status tells the
  // steps apart: 1 for extraction, 2 for contents. For a user other than root, ro could not take
  // g.txt or inner once its mode is 0555.
  const int status = RunAsOtherUser([&] {
    UnzipHandler handler;
    if (!handler.ExtractZipFile(archive_.c_str(), dest_.c_str(), false, -1)) return 1;
    if (ReadAll(Out("ro/inner/f.txt")) != "F" || ReadAll(Out("ro/g.txt")) != "G") return 2;
    return 0;
  });
  EXPECT_EQ(0, status);
  EXPECT_EQ(S_IFDIR | 0555, ModeOf(Out("ro")));
  EXPECT_EQ(S_IFDIR | 0500, ModeOf(Out("ro/inner")));
}

}  // namespace
}  // namespace unzip_test
