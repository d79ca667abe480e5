/*
 * Drives a handler over small archives and paths in a temporary folder to pin down opening,
 * walking, entry details, folder creation and permission changes. A typical test writes an
 * archive, opens it, moves the current entry with the GoTo calls and reads it back through
 * GetCurrentFileInfo. The current entry is state kept in the handler, so the order of those calls
 * decides what each read reports. The pause count and the log records show how often a failing
 * step was retried.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/archive/unzip_handler.h"
#include "foundation/archive/unzip_test_support.h"

namespace unzip_test {
namespace {

// Reads the whole file and cuts a piece from it. An offset past the end makes substr throw, while
// a piece that runs over the end comes back shorter, so a wrong offset fails the comparison.
std::string BytesAt(const std::string& path, uint64_t offset, size_t size) {
  return ReadAll(path).substr(static_cast<size_t>(offset), size);
}

TEST_F(UnzipHandlerTest, WalksEntriesByExtension) {
  ASSERT_TRUE(WriteArchive(archive_, {File("a.txt", "a"), Folder("dir/"), File("b.ZIP", "b"),
                                      File("x.dir/noext", "n"), File("c.zip", "c")}));
  ASSERT_TRUE(handler_.Open(archive_.c_str()));
  UnzipEntryInfo info;
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension("zip"));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("b.ZIP", info.name);
  // Case is ignored both ways: "zip" found b.ZIP above, and "ZIP" now skips x.dir/noext and finds
  // c.zip.
  ASSERT_TRUE(handler_.GoToNextFileWithExtension("ZIP"));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("c.zip", info.name);
  // c.zip is the last entry, so the search ends here instead of wrapping round to b.ZIP.
  EXPECT_FALSE(handler_.GoToNextFileWithExtension("zip"));

  // The last "." of the whole name counts, even inside a folder name.
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension("dir/noext"));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("x.dir/noext", info.name);

  uint64_t position = 0, number = 0;
  // The pair is a bookmark. The two moves below accept a.txt and then dir/, since an empty
  // extension matches folders too, and the jump back must find x.dir/noext from the pair alone.
  ASSERT_TRUE(handler_.GetFilePosition(position, number));
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension(""));
  ASSERT_TRUE(handler_.GoToNextFileWithExtension(""));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("dir/", info.name);
  ASSERT_TRUE(handler_.GoToFilePosition(position, number));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(info));
  EXPECT_EQ("x.dir/noext", info.name);
}

TEST_F(UnzipHandlerTest, ReportsEntryInformation) {
  // Data in front of the archive shifts every offset the archive records.
  const std::string prefix(100, 'p');
  // The backslash is expected back as a slash, and the mode holds the regular file type along with
  // 0750.
  Entry commented = File("sub\\b.txt", "bbbb", 0100750);
  commented.comment = "a comment";
  ASSERT_TRUE(WriteArchive(archive_, {File("a.txt", "a"), commented, Folder("dir/")}));
  WriteAll(archive_, prefix + ReadAll(archive_));

  ASSERT_TRUE(handler_.Open(archive_.c_str()));
  // The value is used as a byte offset that does not count the prefix: 100 more bytes lead to the
  // signature of the first central record.
  EXPECT_EQ("PK\x01\x02", BytesAt(archive_, 100 + handler_.GetNumberOfEntries(), 4));
  UnzipEntryInfo first, second, folder;
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension(""));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(first));
  ASSERT_TRUE(handler_.GoToNextFileWithExtension(""));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(second));
  ASSERT_TRUE(handler_.GoToNextFileWithExtension(""));
  ASSERT_TRUE(handler_.GetCurrentFileInfo(folder));

  // The first local header was written at 0, so 100 shows that entry offsets already include the
  // prefix, and the read of the second header below adds nothing.
  EXPECT_EQ(100u, first.localHeaderOffset);
  EXPECT_GT(second.localHeaderOffset, first.localHeaderOffset);
  EXPECT_EQ("PK\x03\x04", BytesAt(archive_, second.localHeaderOffset, 4));
  EXPECT_EQ("sub/b.txt", second.name);
  EXPECT_EQ("a comment", second.comment);
  EXPECT_EQ(0100750u, second.unixMode);
  EXPECT_EQ(4u, second.uncompressedSize);
  EXPECT_EQ(static_cast<uint64_t>(Z_DEFLATED), second.compressionMethod);
  EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("bbbb"), 4), second.crc);
  // WriteArchive stores 3 * 256 + 20 = 788: host 3 is Unix and 20 means version 2.0 of the format.
  EXPECT_EQ(static_cast<uint64_t>((3 << 8) | 20), second.versionMadeBy);
  EXPECT_FALSE(second.isFolder);
  EXPECT_TRUE(folder.isFolder);
  EXPECT_FALSE(handler_.GoToNextFileWithExtension(""));
}

TEST_F(UnzipHandlerTest, OpensAndClosesArchives) {
  // With nothing opened, every call must report failure or zero rather than crash.
  UnzipHandler empty;
  EXPECT_FALSE(empty.Close());
  EXPECT_FALSE(empty.Open(nullptr));
  EXPECT_EQ(0u, empty.GetNumberOfEntries());
  UnzipEntryInfo info;
  EXPECT_FALSE(empty.GetCurrentFileInfo(info));
  EXPECT_FALSE(empty.ExtractCurrentFile(dest_.c_str(), false, -1, false));

  // The dot in the folder name matters: the archive inside has no extension, so it shows where the
  // base path is cut.
  ASSERT_EQ(0, ::mkdir((temp_.path() + "/v1.2").c_str(), 0755));
  const std::string noExtension = temp_.path() + "/v1.2/archive";
  ASSERT_TRUE(WriteArchive(archive_, {File("a.txt", "a")}));
  ASSERT_TRUE(WriteArchive(noExtension, {File("b.txt", "b")}));

  UnzipHandler handler(archive_.c_str());
  EXPECT_EQ(temp_.path() + "/archive", handler.basePath);
  handler.logger = &logger_;
  EXPECT_FALSE(handler.Open((temp_.path() + "/missing.zip").c_str()));
  EXPECT_TRUE(Logged("Failed to open the archive " + temp_.path() +
                     "/missing.zip: No such file or directory"));
  // The base path still belongs to the earlier archive, as a failed open does not move it to
  // "/missing".
  EXPECT_EQ(temp_.path() + "/archive", handler.basePath);
  EXPECT_FALSE(handler.Close());  // the failed open closed the earlier archive
  ASSERT_TRUE(handler.Open(noExtension.c_str()));
  EXPECT_EQ(temp_.path() + "/v1", handler.basePath);  // up to the last "." of the whole path
  EXPECT_TRUE(handler.Close());

  // Without a destination the archive's base path is used.
  EXPECT_TRUE(handler.ExtractZipFile(archive_.c_str(), nullptr, false, -1));
  EXPECT_EQ("a", ReadAll(temp_.path() + "/archive/a.txt"));
  // ExtractZipFile closes the archive it opened, so nothing is left to close.
  EXPECT_FALSE(handler.Close());

  ASSERT_TRUE(WriteArchive(archive_, {}));  // the zip library opens no archive without entries
  EXPECT_FALSE(handler_.ExtractZipFile(archive_.c_str(), dest_.c_str(), false, -1));
  // The open fails before the destination folder is made.
  EXPECT_FALSE(Exists(dest_));
}

TEST_F(UnzipHandlerTest, CreatesFoldersAndRetriesBeforeFailing) {
  EXPECT_TRUE(handler_.CreateFolderPath(temp_.path() + "/x/y/z/"));
  EXPECT_TRUE(S_ISDIR(ModeOf(temp_.path() + "/x/y/z")));
  // Only the folders above the last component are made. A bare file name has none, which is why
  // "file.txt" fails below.
  EXPECT_TRUE(handler_.CreateFilePath(temp_.path() + "/f/g/file.txt"));
  EXPECT_TRUE(S_ISDIR(ModeOf(temp_.path() + "/f/g")));
  EXPECT_FALSE(Exists(temp_.path() + "/f/g/file.txt"));
  EXPECT_FALSE(handler_.CreateFilePath("file.txt"));
  EXPECT_FALSE(handler_.CreateFolderPath(""));

  ASSERT_EQ(0, ::symlink((temp_.path() + "/x").c_str(), (temp_.path() + "/link").c_str()));
  EXPECT_FALSE(handler_.CreateFolderPath(temp_.path() + "/link"));  // a link to a folder is none
  // No pause means the failure was final at once and not retried.
  EXPECT_EQ(0, pauses_);

  WriteAll(temp_.path() + "/plain", "");
  EXPECT_FALSE(handler_.CreateFolderPath(temp_.path() + "/plain/sub"));  // no folder above it
  EXPECT_EQ(0, pauses_);

  // 300 characters exceed the usual limit of 255 for one name, so each attempt fails with
  // ENAMETOOLONG, which is 36 on Linux.
  const std::string tooLong = temp_.path() + "/" + std::string(300, 'n');
  EXPECT_FALSE(handler_.CreateFolderPath(tooLong));
  // Twenty attempts have 19 gaps between them; there is no pause after the last one.
  EXPECT_EQ(19, pauses_);
  int retries = 0;
  for (const auto& record : logTarget_.Records()) {
    // rfind from position 0 tests only the start of the message, so the rest of the text may vary.
    if (record.message.rfind("Failed to create directory: " + tooLong + " with code Error 36", 0) ==
        0) {
      EXPECT_EQ(tarvo::kLogLevelTrace, record.level);
      EXPECT_EQ("UnzipHandler", record.subTag);
      ++retries;
    }
  }
  EXPECT_EQ(19, retries);
  EXPECT_TRUE(
      Logged("Failed to create directory after 20 retry attempts: " + tooLong + " with code"));
}

TEST_F(UnzipHandlerTest, SetsPermissions) {
  const std::string file = temp_.path() + "/file";
  WriteAll(file, "");
  EXPECT_FALSE(handler_.SetFilePermissions(file, 0));
  EXPECT_FALSE(handler_.SetFilePermissions(file, UINT64_MAX));
  // The file type bits in 0100604 are accepted, and the file ends with just 0604 as its
  // permissions, which differs from the 0644 a new file gets under the common umask 022.
  EXPECT_TRUE(handler_.SetFilePermissions(file, 0100604));
  EXPECT_EQ(S_IFREG | 0604, ModeOf(file));
}

}  // namespace
}  // namespace unzip_test
