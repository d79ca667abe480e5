/*
 * Extracts archives made on the spot and compares the files, modes, links and attributes on disk
 * with what the entries held. Two ways of driving the handler are covered: one call for a whole
 * archive, and Open, GoToFirstFileWithExtension, then ExtractCurrentFile for each entry, after
 * which the caller has to create the pending links itself. A recorder keeps the progress events
 * and answers them, so tests can check their order and byte counts or stop an extraction midway.
 * password and compressionMode are set on the handler before the extraction they apply to.
 */
#include "foundation/archive/unzip_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>

#include "foundation/archive/unzip_test_support.h"

namespace unzip_test {
namespace {

// The umask is fixed because it decides the modes that the archive does not give: zero.txt gets
// 0666 less 022, which is 0644.
TEST_F(UnzipHandlerTest, WritesFoldersAndFilesWithTheirModes) {
  ::umask(022);
  const std::string big = RandomBytes(300000, 1);
  Entry stored = File("run.sh", "#!/bin/sh\n", 0100755);
  stored.method = 0;
  ASSERT_TRUE(Extract({Folder("d/", 040750), File("d/x.txt", "hello", 0100640), stored,
                       File("zero.txt", "z", 0), File("sub/deep/big.bin", big, 0104755),
                       File("win\\name.txt", "w")}));

  EXPECT_EQ(S_IFDIR | 0750, ModeOf(Out("d")));
  EXPECT_EQ("hello", ReadAll(Out("d/x.txt")));
  EXPECT_EQ(S_IFREG | 0640, ModeOf(Out("d/x.txt")));
  EXPECT_EQ(S_IFREG | 0755, ModeOf(Out("run.sh")));
  EXPECT_EQ(S_IFREG | 0644, ModeOf(Out("zero.txt")));  // no stored mode: a new file's default
  EXPECT_EQ(big, ReadAll(Out("sub/deep/big.bin")));
  EXPECT_EQ(S_IFREG | 04755, ModeOf(Out("sub/deep/big.bin")));
  EXPECT_EQ(S_IFDIR | 0755, ModeOf(Out("sub/deep")));  // 0775 less the umask
  EXPECT_EQ("w", ReadAll(Out("win/name.txt")));
  EXPECT_FALSE(HasTemporaryLeftovers(dest_));

  const auto file = recorder_.For("d/x.txt");
  ASSERT_EQ(3u, file.size());
  EXPECT_EQ(kUnzipEventFileStart, file[0].type);
  EXPECT_EQ(kUnzipEventData, file[1].type);
  EXPECT_EQ(5u, file[1].bytes);
  EXPECT_EQ(kUnzipEventEntryDone, file[2].type);
  EXPECT_EQ(Out("d/x.txt"), file[2].targetPath);
  const auto folder = recorder_.For("d/");
  ASSERT_EQ(1u, folder.size());
  EXPECT_EQ(kUnzipEventEntryDone, folder[0].type);
  EXPECT_TRUE(folder[0].isFolder);
  // Each event carries the size of its own chunk and not a running total, so the counts add up to
  // the 300000 bytes of the file.
  uint64_t bytes = 0;
  for (const auto& event : recorder_.For("sub/deep/big.bin")) bytes += event.bytes;
  EXPECT_EQ(big.size(), bytes);
}

TEST_F(UnzipHandlerTest, ReadsInChunksOfTheChosenBuffer) {
  // 600000 bytes are more than either buffer, so a full chunk is sure to occur: nine of 65536 and
  // a rest, or two of 262144 and a rest.
  Entry entry = File("big.bin", RandomBytes(600000, 2));
  entry.method = 0;
  ASSERT_TRUE(WriteArchive(archive_, {entry}));
  for (bool bigBuffer : {false, true}) {
    recorder_.events.clear();
    ASSERT_TRUE(handler_.Open(archive_.c_str()));
    ASSERT_TRUE(handler_.GoToFirstFileWithExtension(""));
    ASSERT_TRUE(handler_.ExtractCurrentFile(dest_.c_str(), false, -1, bigBuffer));
    uint64_t largest = 0;
    for (const auto& event : recorder_.events) largest = std::max(largest, event.bytes);
    EXPECT_EQ(bigBuffer ? 262144u : 65536u, largest);
    EXPECT_EQ(entry.data, ReadAll(Out("big.bin")));
  }
}

TEST_F(UnzipHandlerTest, CallbackSkipsOrCancels) {
  struct Case {
    const char* label;
    int32_t type;
    std::string entry;
    int32_t answer;
    bool result;
    std::vector<std::string> present, absent;
  };
  // The entries come as a.txt, f/, b.txt, c.txt. Skipping b.txt still counts as success and goes
  // on to c.txt, while cancelling fails the whole extraction but keeps a.txt, which was finished
  // before. During data a bare 7 stops the extraction too.
  const std::vector<Case> cases = {
      {"skip at start",
       kUnzipEventFileStart,
       "b.txt",
       kUnzipCallbackSkip,
       true,
       {"a.txt", "f", "c.txt"},
       {"b.txt"}},
      {"cancel at start",
       kUnzipEventFileStart,
       "b.txt",
       kUnzipCallbackCancel,
       false,
       {"a.txt"},
       {"b.txt", "c.txt"}},
      {"cancel during data", kUnzipEventData, "b.txt", 7, false, {"a.txt"}, {"b.txt", "c.txt"}},
      {"cancel at a folder",
       kUnzipEventEntryDone,
       "f/",
       kUnzipCallbackCancel,
       false,
       {"a.txt"},
       {"b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string destination = temp_.path() + "/" + c.label;
    recorder_.answer = [&](const UnzipProgressEvent& event) {
      return event.type == c.type && event.entryName == c.entry ? c.answer : 0;
    };
    EXPECT_EQ(c.result,
              Extract({File("a.txt", "a"), Folder("f/"), File("b.txt", "b"), File("c.txt", "c")},
                      destination));
    for (const auto& name : c.present) EXPECT_TRUE(Exists(destination + "/" + name)) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(Exists(destination + "/" + name)) << name;
    EXPECT_FALSE(HasTemporaryLeftovers(destination));
  }
}

TEST_F(UnzipHandlerTest, CreatesLinksAfterEveryOtherEntry) {
  // l comes before its target, and d/up climbs out of d but not out of the destination, so both
  // are accepted.
  ASSERT_TRUE(Extract({Link("l", "d/target.txt"), File("d/target.txt", "T"),
                       Link("dup", "d/target.txt"), Link("dup", "d"),
                       Link("d/up", "../d/target.txt"), File("f.txt", "F")}));

  EXPECT_EQ("d/target.txt", LinkTarget(Out("l")));
  EXPECT_EQ("T", ReadAll(Out("l")));
  EXPECT_EQ("d", LinkTarget(Out("dup")));  // the last entry of a path wins
  EXPECT_EQ("T", ReadAll(Out("d/up")));

  const auto& events = recorder_.events;
  const auto lastFile = std::find_if(events.rbegin(), events.rend(), [](const auto& event) {
    return event.entryName == "f.txt";
  });
  const auto firstLink = std::find_if(events.begin(), events.end(),
                                      [](const auto& event) { return event.entryName == "l"; });
  ASSERT_NE(events.end(), firstLink);
  // rend() minus a reverse iterator is the forward index plus one: with 10 events and the last
  // f.txt event at index 6, the difference is 7. f.txt is the last entry that is not a link, so
  // its index has to lie before the first event of l.
  EXPECT_LT(events.rend() - lastFile - 1, firstLink - events.begin());
  EXPECT_EQ(Out("l"), firstLink->targetPath);
}

TEST_F(UnzipHandlerTest, OwnerCreatesPendingLinksAfterWalkingEntries) {
  ASSERT_TRUE(WriteArchive(archive_, {Link("l", "f.txt"), File("f.txt", "F")}));
  ASSERT_TRUE(handler_.Open(archive_.c_str()));
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension(""));
  do {
    // For a link this succeeds without creating anything; the link waits in a list until
    // CreatePendingSymlinks is called.
    ASSERT_TRUE(handler_.ExtractCurrentFile(dest_.c_str(), false, -1, true));
  } while (handler_.GoToNextFileWithExtension(""));
  EXPECT_FALSE(Exists(Out("l")));
  EXPECT_TRUE(handler_.CreatePendingSymlinks());
  EXPECT_EQ("F", ReadAll(Out("l")));
  EXPECT_TRUE(handler_.CreatePendingSymlinks());  // the list is kept; the link is there already
}

TEST_F(UnzipHandlerTest, EntryByEntryIntoChangingDestinations) {
  ASSERT_TRUE(WriteArchive(archive_, {File("d/a.txt", "A"), File("d/b.txt", "B")}));
  const std::string other = temp_.path() + "/other";
  ASSERT_TRUE(handler_.Open(archive_.c_str()));
  ASSERT_TRUE(handler_.GoToFirstFileWithExtension(""));
  ASSERT_TRUE(handler_.ExtractCurrentFile(dest_.c_str(), false, -1, true));
  ASSERT_TRUE(handler_.GoToNextFileWithExtension(""));
  // d was made below dest_ for the first entry and has to be made again below other, so nothing
  // remembered about one destination may be reused for the next.
  ASSERT_TRUE(handler_.ExtractCurrentFile(other.c_str(), false, -1, true));
  EXPECT_EQ("A", ReadAll(Out("d/a.txt")));
  EXPECT_FALSE(Exists(Out("d/b.txt")));
  EXPECT_EQ("B", ReadAll(other + "/d/b.txt"));
}

TEST_F(UnzipHandlerTest, NamesOnlyAndModeOverride) {
  ASSERT_TRUE(WriteArchive(archive_, {Folder("a/"), File("a/b/c.txt", "c", 0100755)}));
  // The true drops the folders from the names, so a/b/c.txt becomes c.txt and the entry a/ makes
  // nothing. 0600 replaces the stored 0755, whereas -1 in the other tests leaves stored modes in
  // force.
  ASSERT_TRUE(handler_.ExtractZipFile(archive_.c_str(), dest_.c_str(), true, 0600));
  EXPECT_EQ("c", ReadAll(Out("c.txt")));
  EXPECT_EQ(S_IFREG | 0600, ModeOf(Out("c.txt")));
  EXPECT_FALSE(Exists(Out("a")));
}

TEST_F(UnzipHandlerTest, EncryptedEntriesNeedTheirPassword) {
  const std::string content = RandomText(100000, 8);
  Entry deflated = File("secret.txt", content);
  deflated.password = "opensesame";
  Entry stored = File("stored.txt", "plain words");
  stored.method = 0;
  stored.password = "opensesame";
  struct Case {
    const char* label;
    std::optional<std::string> password;
    bool extracted;
  };
  const std::vector<Case> cases = {
      {"right password", "opensesame", true},
      {"wrong password", "guess", false},
      {"no password", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string destination = temp_.path() + "/" + c.label;
    handler_.password = c.password;
    EXPECT_EQ(c.extracted, Extract({stored, deflated}, destination));
    EXPECT_EQ(c.extracted ? "plain words" : "", ReadAll(destination + "/stored.txt"));
    EXPECT_EQ(c.extracted ? content : "", ReadAll(destination + "/secret.txt"));
    EXPECT_FALSE(HasTemporaryLeftovers(destination));
  }
}

TEST_F(UnzipHandlerTest, UnknownCompressionModeCreatesEmptyFiles) {
  // An unknown mode is no failure: the entry counts as extracted, and its file is made without its
  // data.
  handler_.compressionMode = 7;
  ASSERT_TRUE(Extract({File("f.txt", "data")}));
  EXPECT_TRUE(Exists(Out("f.txt")));
  EXPECT_EQ("", ReadAll(Out("f.txt")));
}

TEST_F(UnzipHandlerTest, DecodesLzma2Entries) {
  const std::string content = RandomText(300000, 3);
  const std::string stream = Lzma2Encode(content);
  ASSERT_FALSE(stream.empty());
  std::string badProperty = stream;
  // The first byte of the stream is the LZMA2 property, which codes the dictionary size and runs
  // from 0 to 40, so 41 is the first invalid value. The check above makes sure there is a byte to
  // replace.
  badProperty[0] = 41;
  struct Case {
    const char* label;
    std::string sizeText;
    std::string data;
    const char* log;  // null: extraction succeeds
  };
  const std::string size = std::to_string(content.size());
  // The unpacked size is decimal text in the local extra field and has to consist of digits alone.
  // A sign or leading blank, which strtoull would let pass, is refused, as is a number beyond 64
  // bits. The stream must then yield exactly that many bytes and be used up, so a size of 10, a
  // size one too large and trailing data all fail.
  const std::vector<Case> cases = {
      {"whole", size, stream, nullptr},
      {"no size", "", stream, "Failed to get extra local size for file "},
      {"letters", size + "a", stream, "Invalid unpacked size for file "},
      {"sign", "+" + size, stream, "Invalid unpacked size for file "},
      {"blank", " " + size, stream, "Invalid unpacked size for file "},
      {"overflow", "99999999999999999999999", stream, "Invalid unpacked size for file "},
      {"size too small", "10", stream, "some error for file "},
      {"size larger than the stream", std::to_string(content.size() + 1), stream,
       "some error for file "},
      {"truncated", size, stream.substr(0, stream.size() / 2), "some error for file "},
      {"trailing data", size, stream + "xyz", "some error for file "},
      {"bad property", size, badProperty, "Cannot decode LZMA2 data with property 41 for file "},
  };
  handler_.compressionMode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string destination = temp_.path() + "/" + c.label;
    recorder_.events.clear();
    Entry entry = File("f.bin", c.data);
    // The zip layer stores the bytes as they are, because the entry's data is already an LZMA2
    // stream, which compressionMode 1 has decoded.
    entry.method = 0;
    entry.localExtra = c.sizeText;
    EXPECT_EQ(c.log == nullptr, Extract({entry}, destination));
    if (c.log == nullptr) {
      EXPECT_EQ(content, ReadAll(destination + "/f.bin"));
      // The events count decoded bytes, not the bytes of the stream.
      uint64_t decoded = 0;
      for (const auto& event : recorder_.events) decoded += event.bytes;
      EXPECT_EQ(content.size(), decoded);
    } else {
      EXPECT_FALSE(Exists(destination + "/f.bin"));
      EXPECT_TRUE(Logged(c.log + destination + "/f.bin"));
    }
    EXPECT_FALSE(HasTemporaryLeftovers(destination));
  }
}

std::string Attribute(const std::string& path, const std::string& name) {
  char value[256];
  const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof(value));
  return size < 0 ? "<none>" : std::string(value, static_cast<size_t>(size));
}

TEST_F(UnzipHandlerTest, TurnsAppleDoubleFilesIntoUserAttributes) {
  if (!FileSystemTakesUserAttributes(temp_.path())) {
    GTEST_SKIP() << "the file system takes no user extended attributes";
  }
  const std::string finderInfo = "TEXTMOVR" + std::string(24, '\0');
  const std::string appleDouble = AppleDouble(
      finderInfo, {{"com.apple.quarantine", "0081;q"}, {"com.apple.acl.text", "!#acl 1"}}, "RSRC");
  // ._ln belongs to the link ln, which is created after the other entries, so its metadata is met
  // before the link exists. Attribute names gain the prefix "user.", the namespace Linux leaves to
  // ordinary programs, and the ACL text is dropped.
  ASSERT_TRUE(Extract({File("sub/a.txt", "A"), Link("ln", "sub/a.txt"), Folder("__MACOSX/"),
                       File("__MACOSX/sub/._a.txt", appleDouble),
                       File("__MACOSX/._b.txt", AppleDouble("", {{"k", "v"}}, "")),
                       File("__MACOSX/._ln", appleDouble), File("__MACOSX/sub/other.txt", "o")}));

  EXPECT_EQ("A", ReadAll(Out("sub/a.txt")));
  EXPECT_EQ("0081;q", Attribute(Out("sub/a.txt"), "user.com.apple.quarantine"));
  EXPECT_EQ(finderInfo, Attribute(Out("sub/a.txt"), "user.com.apple.FinderInfo"));
  EXPECT_EQ("RSRC", Attribute(Out("sub/a.txt"), "user.com.apple.ResourceFork"));
  EXPECT_EQ("<none>", Attribute(Out("sub/a.txt"), "user.com.apple.acl.text"));
  EXPECT_FALSE(Exists(Out("sub/._a.txt")));
  EXPECT_FALSE(Exists(Out("__MACOSX/sub/._a.txt")));
  // A metadata file without its file makes an empty one.
  EXPECT_EQ("", ReadAll(Out("b.txt")));
  EXPECT_EQ("v", Attribute(Out("b.txt"), "user.k"));
  EXPECT_EQ("<none>", Attribute(Out("b.txt"), "user.com.apple.FinderInfo"));  // all zero
  // A link's metadata leaves the link a link.
  EXPECT_EQ("sub/a.txt", LinkTarget(Out("ln")));
  // Other files below "__MACOSX/" are written and removed again; the folder stays.
  EXPECT_FALSE(Exists(Out("__MACOSX/sub/other.txt")));
  EXPECT_TRUE(S_ISDIR(ModeOf(Out("__MACOSX"))));

  const auto metadata = recorder_.For("__MACOSX/sub/._a.txt");
  ASSERT_FALSE(metadata.empty());
  EXPECT_NE(kUnzipEventFileStart, metadata.front().type);
  EXPECT_EQ(kUnzipEventEntryDone, metadata.back().type);
  // rfind with position 0 can only match at the start, so 0 means that the path begins with this
  // prefix. Metadata is unpacked there and is gone after the extraction.
  EXPECT_EQ(0u, metadata.back().targetPath.rfind("/tmp/qxzzip.temp.", 0));
  EXPECT_FALSE(Exists(metadata.back().targetPath));
}

TEST_F(UnzipHandlerTest, MalformedAppleDoubleFailsTheEntry) {
  std::string truncated = AppleDouble("x", {{"k", "v"}}, "");
  // 60 bytes still hold the fixed 26-byte AppleDouble header, so the data begins as valid and then
  // breaks off. The plain text used further down fails for lack of that header.
  truncated.resize(60);
  EXPECT_FALSE(Extract({File("a.txt", "A"), File("__MACOSX/._a.txt", truncated)}));
  EXPECT_TRUE(Logged("Failed to apply the metadata of " + Out("a.txt")));
  EXPECT_FALSE(Extract({File("a.txt", "A"), File("__MACOSX/._a.txt", "not apple double")}));
}

}  // namespace
}  // namespace unzip_test
