/*
 * Runs whole hdiutil commands inside a temporary folder and checks exit status, printed text and
 * the files left behind. The fixture builds small disk images from zip entries, calls the command
 * function in-process with a system root below the temporary folder, and reads the attachment list
 * back through "info -plist". The tests cover the normal attach and detach cycle, refusals that
 * must leave the user's files alone, damaged images, separation between users, default mount
 * folders, image creation and usage errors.
 */
#include "tools/hdiutil/hdiutil_command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/archive/disk_image_format.h"
#include "foundation/archive/unzip_test_archive.h"
#include "platform/bundle/plist_io.h"
#include "tests/support/file_test_folder.h"

namespace {

using file_test::ReadFile;
using file_test::WriteFile;

// Each test gets its own temporary folder and system root, so registries and mount folders are not
// shared between tests.
class HdiutilCommandTest : public ::testing::Test {
 protected:
  // Attached trees have no write bits; give them back so the temporary folder can go.
  void TearDown() override {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(temp_.path(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // Only folders matter, because deleting a file needs write permission on its folder, not on
      // the file. Links are left out since changing permissions through one would reach its
      // target. The bits are added before the iterator moves on into the folder.
      if (it->is_directory() && !it->is_symlink()) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
      }
    }
  }

  // Empties both streams first, so they hold the last command's output only. Attached() runs a
  // command too, so texts in out_ and err_ have to be checked before calling it.
  int Run(const std::vector<std::string>& arguments) {
    out_.str("");
    err_.str("");
    return hdiutil::RunHdiutilCommand(arguments, root_, out_, err_);
  }

  // An image whose data fork holds `entries`.
  std::string Image(const std::string& name, const std::vector<unzip_test::Entry>& entries) {
    const std::string zip = temp_ / (name + ".zip");
    const std::string image = temp_ / (name + ".dmg");
    std::string error;
    EXPECT_TRUE(unzip_test::WriteArchive(zip, entries));
    EXPECT_TRUE(WriteDiskImage(image, zip, platform::PlistValue(), error)) << error;
    return image;
  }

  // One folder, one file and one link, the kinds of entry an attach has to restore. Calling it
  // again with the same name rewrites the same image path.
  std::string SoundImage(const std::string& name = "Installer") {
    return Image(name, {unzip_test::Folder("App.app/"), unzip_test::File("App.app/file", "data"),
                        unzip_test::Link("App.app/link", "file")});
  }

  // The images "info -plist" lists, as image path and mount point.
  std::vector<std::pair<std::string, std::string>> Attached() {
    EXPECT_EQ(0, Run({"info", "-plist"})) << err_.str();
    platform::PlistValue info;
    std::string error;
    EXPECT_TRUE(platform::ReadPropertyList(out_.str(), info, error)) << error;
    std::vector<std::pair<std::string, std::string>> attached;
    const platform::PlistValue* images = info.find("images");
    if (images == nullptr || images->array() == nullptr) return attached;
    for (const platform::PlistValue& image : *images->array()) {
      const platform::PlistValue* entities = image.find("system-entities");
      // Checked for each record on the way: these tests read the list only where all records
      // belong to the user running them.
      EXPECT_EQ(true, image.find("removable")->boolean());
      EXPECT_EQ(static_cast<int64_t>(geteuid()), image.find("owner-uid")->integer());
      attached.emplace_back(image.stringFor("image-path"),
                            (*entities->array())[0].stringFor("mount-point"));
    }
    return attached;
  }

  // Must stay declared before root_, whose initializer uses it. TearDown runs before the members
  // are destroyed, so the write bits are back when the folder is removed.
  file_test::TempFolder temp_;
  const std::string root_ = temp_ / "root";
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(HdiutilCommandTest, AttachListsAndDetaches) {
  const std::string image = SoundImage();
  const std::string mount = temp_ / "mount";
  // Passes most of the ignored options at once, to show that none of them is taken for the image
  // or ends in the usage text.
  ASSERT_EQ(0, Run({"attach", image, "-noverify", "-noautoopen", "-nobrowse", "-noautofsck",
                    "-readonly", "-mountpoint", mount}))
      << err_.str();
  EXPECT_EQ(mount + "\n", out_.str());
  EXPECT_EQ("data", ReadFile(mount + "/App.app/file"));
  EXPECT_TRUE(file_test::IsLink(mount + "/App.app/link"));
  // The mask 0222 covers the write bits of owner, group and others. The link is left out because
  // its own mode says nothing about write access.
  for (const std::string& path : {mount, mount + "/App.app", mount + "/App.app/file"}) {
    EXPECT_EQ(0u, file_test::LinkStatus(path).st_mode & 0222) << path;
  }
  const std::vector<std::pair<std::string, std::string>> expected = {{image, mount}};
  EXPECT_EQ(expected, Attached());

  // The trailing slash is deliberate: the mount point was recorded without it and must still be
  // found.
  ASSERT_EQ(0, Run({"detach", mount + "/", "-quiet"})) << err_.str();
  // The attach created this folder, so the detach has to remove it as well.
  EXPECT_FALSE(std::filesystem::exists(mount));
  EXPECT_TRUE(Attached().empty());
}

TEST_F(HdiutilCommandTest, RefusesAnImageAlreadyAttached) {
  const std::string image = SoundImage();
  ASSERT_EQ(0, Run({"attach", image, "-quiet", "-mountpoint", temp_ / "first"}));
  EXPECT_EQ("", out_.str());
  // The same file under another spelling, so comparing the argument text alone would not notice
  // it.
  EXPECT_EQ(1, Run({"attach", temp_ / "./Installer.dmg", "-mountpoint", temp_ / "second"}));
  EXPECT_NE(std::string::npos, err_.str().find("hdiutil: attach failed - image already attached"));
  // The refusal must not leave the new mount folder behind.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "second"));
  EXPECT_EQ(1u, Attached().size());
}

TEST_F(HdiutilCommandTest, RefusesMountFoldersInUseOrNotEmpty) {
  file_test::MakeFolder(temp_ / "busy");
  WriteFile(temp_ / "busy/mine", "keep");
  // The folder holds a user's file, so the attach has to fail without touching it or unpacking
  // beside it.
  EXPECT_EQ(1, Run({"attach", SoundImage(), "-mountpoint", temp_ / "busy"}));
  EXPECT_EQ("keep", ReadFile(temp_ / "busy/mine"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "busy/App.app"));

  // The same folder reached through a symbolic link must be refused too.
  ASSERT_EQ(0, symlink((temp_ / "busy").c_str(), (temp_ / "link").c_str()));
  EXPECT_EQ(1, Run({"attach", SoundImage(), "-mountpoint", temp_ / "link"}));

  // An empty image leaves its mount folder empty; a second image may not share it.
  const std::string empty = Image("Empty", {});
  // The shared folder has nothing in it after this, so a test for emptiness would accept it; only
  // the record of the first attach can cause the refusal.
  ASSERT_EQ(0, Run({"attach", empty, "-mountpoint", temp_ / "shared"})) << err_.str();
  EXPECT_EQ(1, Run({"attach", SoundImage(), "-mountpoint", temp_ / "shared"}));
  EXPECT_EQ(1u, Attached().size());
}

TEST_F(HdiutilCommandTest, DetachesKnownMountPointsOnly) {
  file_test::MakeFolder(temp_ / "precious");
  WriteFile(temp_ / "precious/file", "keep");
  // The folder exists but no record names it, so detach must not delete it.
  EXPECT_EQ(1, Run({"detach", temp_ / "precious"}));
  EXPECT_NE(std::string::npos, err_.str().find("hdiutil: detach failed"));
  EXPECT_EQ("keep", ReadFile(temp_ / "precious/file"));

  // A registry another user could write is not believed.
  ASSERT_EQ(0, Run({"attach", SoundImage(), "-mountpoint", temp_ / "mount"}));
  const std::string uid = std::to_string(geteuid());
  // For user 1000 this ends in "users/1000/1000.plist", for root in "0.plist" directly inside the
  // registry folder.
  const std::string registry = root_ + "/Library/Caches/zov-hdiutil/" +
                               (geteuid() == 0 ? "" : "users/" + uid + "/") + uid + ".plist";
  // A well-formed list, so that a refusal cannot be blamed on parsing. It names a folder whose
  // loss would show.
  const std::string forged =
      "<plist version=\"1.0\"><dict><key>images</key><array><dict>"
      "<key>image-path</key><string>/x.dmg</string>"
      "<key>mount-point</key><string>" +
      temp_ / "precious" + "</string></dict></array></dict></plist>";
  WriteFile(registry, forged);
  // The file keeps its right owner and place after the rewrite, so mode 0666 is the one thing
  // wrong with it. LoadFile refuses it for the group and other write bits.
  ASSERT_EQ(0, chmod(registry.c_str(), 0666));
  EXPECT_EQ(1, Run({"detach", temp_ / "precious"}));
  EXPECT_EQ("keep", ReadFile(temp_ / "precious/file"));
  // The refused file is skipped as a whole, so no record is left to list.
  EXPECT_TRUE(Attached().empty());
}

// Runs `body` in a child under the other user's identity; its result is the child's exit code.
int RunAsOtherUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would no longer be allowed.
    // Status 100 cannot be mixed up with the results of the body used below.
    if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) _exit(100);
    // _exit ends the child without running the parent's exit handlers or flushing copied output
    // buffers a second time.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit code, so it yields -1, which matches no expected result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HdiutilCommandTest, NoUserCanBlockRootsAttaches) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
  // A failed detach leaves root's registry with a lock and no records yet.
  EXPECT_EQ(1, Run({"detach", temp_ / "none"}));
  const std::string registry = root_ + "/Library/Caches/zov-hdiutil";
  const std::string forged =
      "<plist version=\"1.0\"><dict><key>images</key><array/></dict></plist>";
  const std::string userMount = temp_ / "user-mount";
  file_test::MakeUserFolder(userMount);
  const std::string image = SoundImage();
  EXPECT_EQ(0, RunAsOtherUser([&] {
              // Neither root's records nor its lock can be planted or taken.
              int planted = 0;
              // Only the first two names count as planted, because root's files lie directly in
              // the registry folder. The third may well succeed, as anybody can add to "users",
              // but LoadAll ignores a folder for user 0 there.
              for (const char* name : {"/0.plist", "/0.lock", "/users/0/0.plist"}) {
                std::filesystem::create_directories(registry + "/users/0");
                const int fd = open((registry + name).c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd >= 0 && std::string(name).starts_with("/0")) ++planted;
                if (fd >= 0) close(fd);
              }
              // The child has only a copy of the fixture's memory, so it uses streams of its own
              // and passes its result through the exit code.
              std::ostringstream out;
              std::ostringstream err;
              const int attached = hdiutil::RunHdiutilCommand(
                  {"attach", image, "-mountpoint", userMount}, root_, out, err);
              // Packs two results into one code: 0 means nothing planted and a successful attach,
              // 1 a failed attach, 10 one planted file, and 21 is the most it can reach.
              return planted * 10 + attached;
            }));
  const std::string ownFolder = registry + "/users/" + std::to_string(file_test::kOtherUid);
  // The command run by the other user must have made this folder itself, with the mode that
  // OnlyOwnerCanChange accepts.
  EXPECT_EQ(file_test::kOtherUid, file_test::LinkStatus(ownFolder).st_uid);
  EXPECT_EQ(0755u, file_test::LinkStatus(ownFolder).st_mode & 07777);

  // The other user still has this image attached, yet root's attach succeeds, so an attachment by
  // one user does not block another's.
  ASSERT_EQ(0, Run({"attach", image, "-mountpoint", temp_ / "root-mount"})) << err_.str();
  ASSERT_EQ(0, Run({"info", "-plist"}));
  // Both mounts have to appear, since "info" gathers the records of all users.
  EXPECT_NE(std::string::npos, out_.str().find(userMount));
  EXPECT_NE(std::string::npos, out_.str().find(temp_ / "root-mount"));
  EXPECT_EQ(0, Run({"detach", temp_ / "root-mount"})) << err_.str();
}

TEST_F(HdiutilCommandTest, DamagedImagesAreNotRecognized) {
  const std::string sound = ReadFile(SoundImage());
  // The trailer is the last block of the image, so everything before this offset can be reused
  // unchanged.
  const size_t trailerAt = sound.size() - kDiskImageTrailerSize;
  // Decodes the good trailer, lets the case change one field and encodes it again, so that each
  // case has a single fault.
  const auto withTrailer = [&](const std::function<void(DiskImageTrailer&)>& change) {
    std::array<uint8_t, kDiskImageTrailerSize> bytes{};
    std::copy(sound.begin() + trailerAt, sound.end(), bytes.begin());
    DiskImageTrailer trailer = DecodeDiskImageTrailer(bytes);
    change(trailer);
    const auto encoded = EncodeDiskImageTrailer(trailer);
    return sound.substr(0, trailerAt) + std::string(encoded.begin(), encoded.end());
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The two cases with UINT64_MAX guard against overflow in the range check: UINT64_MAX plus a
  // length of 1 wraps to 0, and a plain sum compared with the file size would then look fine. The
  // last case cuts ten bytes off the list, so its closing tag is incomplete.
  const Case cases[] = {
      {"empty", ""},
      {"shorter than a trailer", sound.substr(0, 100)},
      {"no trailer", sound.substr(0, trailerAt) + std::string(512, '\0')},
      {"list past the end", withTrailer([](DiskImageTrailer& t) { t.xmlLength += 1000; })},
      {"list offset wraps", withTrailer([](DiskImageTrailer& t) { t.xmlOffset = UINT64_MAX; })},
      {"list length wraps", withTrailer([](DiskImageTrailer& t) { t.xmlLength = UINT64_MAX; })},
      {"fork past the list", withTrailer([](DiskImageTrailer& t) { t.dataForkLength += 1; })},
      {"list not a property list", withTrailer([](DiskImageTrailer& t) { t.xmlLength -= 10; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(temp_ / "damaged.dmg", c.bytes);
    // All cases share one mount path, so a folder left by one of them would make the check below
    // fail.
    EXPECT_EQ(1, Run({"attach", temp_ / "damaged.dmg", "-mountpoint", temp_ / "mount"}));
    EXPECT_NE(std::string::npos, err_.str().find("image not recognized")) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(temp_ / "mount"));
  }
  EXPECT_EQ(1, Run({"attach", temp_ / "missing.dmg"}));
  EXPECT_TRUE(Attached().empty());
}

TEST_F(HdiutilCommandTest, UnsafeArchiveLeavesNothingBehind) {
  // The first entry is harmless and the second climbs out of the mount folder. If "fine" was
  // unpacked before the refusal, it has to be removed again.
  const std::string image =
      Image("Evil", {unzip_test::File("fine", "x"), unzip_test::File("../escaped", "x")});
  EXPECT_EQ(1, Run({"attach", image, "-mountpoint", temp_ / "mount"}));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "mount"));
  // Where "../escaped" would land, seen from the mount folder.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "escaped"));

  // A mount folder that existed before stays, emptied again.
  file_test::MakeFolder(temp_ / "kept");
  EXPECT_EQ(1, Run({"attach", image, "-mountpoint", temp_ / "kept"}));
  EXPECT_TRUE(std::filesystem::is_empty(temp_ / "kept"));
  EXPECT_TRUE(Attached().empty());
}

TEST_F(HdiutilCommandTest, DefaultMountFoldersAreNamedAfterTheImage) {
  ASSERT_EQ(0, Run({"attach", SoundImage()})) << err_.str();
  EXPECT_EQ(root_ + "/Volumes/Installer\n", out_.str());
  // Gives a second image the same file name at another path, so the default mount name collides.
  file_test::MakeFolder(temp_ / "other");
  const std::string other = SoundImage("other/Installer");
  ASSERT_EQ(0, Run({"attach", other})) << err_.str();
  // The name "Installer" is in use, so the next free one with a number is chosen.
  EXPECT_EQ(root_ + "/Volumes/Installer 1\n", out_.str());
  // Every user may add a mount folder here, but the sticky bit keeps them from removing each
  // other's.
  EXPECT_EQ(01777u, file_test::LinkStatus(root_ + "/Volumes").st_mode & 07777);

  ASSERT_EQ(0, Run({"detach", root_ + "/Volumes/Installer"}));
  ASSERT_EQ(0, Run({"detach", root_ + "/Volumes/Installer 1"}));
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/Volumes"));
}

TEST_F(HdiutilCommandTest, CreateMakesAnImageOfAFolder) {
  file_test::MakeFolder(temp_ / "source/App.app/Contents/MacOS");
  WriteFile(temp_ / "source/App.app/Contents/MacOS/App", "binary");
  // The execute bits must survive the zip step; they are checked after the attach.
  ASSERT_EQ(0, chmod((temp_ / "source/App.app/Contents/MacOS/App").c_str(), 0755));
  ASSERT_EQ(0, symlink("MacOS/App", (temp_ / "source/App.app/Contents/link").c_str()));
  WriteFile(temp_ / "details.json", "{\"sapCode\":\"ABCD\"}");
  const std::string image = temp_ / "made.dmg";
  ASSERT_EQ(0, Run({"create", "-srcfolder", temp_ / "source", "-product-details",
                    temp_ / "details.json", image}))
      << err_.str();
  // The image exists now and "-ov" is missing, so this run must fail. The two checks that follow
  // also show that the first image is still there with its details.
  EXPECT_EQ(1, Run({"create", "-srcfolder", temp_ / "source", image}));
  EXPECT_NE(std::string::npos, ReadFile(image).find("<key>ProductDetails</key>"));
  // The details are stored as property-list data, which the XML form holds as Base64, so the JSON
  // itself would not be found.
  EXPECT_NE(std::string::npos, ReadFile(image).find("eyJzYXBDb2RlIjoiQUJDRCJ9"));

  ASSERT_EQ(0, Run({"attach", image, "-mountpoint", temp_ / "mount"})) << err_.str();
  EXPECT_EQ("binary", ReadFile(temp_ / "mount/App.app/Contents/MacOS/App"));
  // 0755 without its three write bits is 0555: attaching drops write access and keeps the rest of
  // the mode.
  EXPECT_EQ(0555u,
            file_test::LinkStatus(temp_ / "mount/App.app/Contents/MacOS/App").st_mode & 0777);
  // The link is relative, so reading through it works only if it was restored as a link beside the
  // "MacOS" folder.
  EXPECT_EQ("binary", ReadFile(temp_ / "mount/App.app/Contents/link"));
}

TEST_F(HdiutilCommandTest, UsageErrors) {
  // No image named here exists or needs to, as parsing fails before one is opened. The rows cover
  // a missing verb, an unknown verb, missing operands, a second image and an unknown option.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"burn"},
                                             {"attach"},
                                             {"attach", "a.dmg", "b.dmg"},
                                             {"attach", "a.dmg", "-shadow"},
                                             {"detach"},
                                             {"info"},
                                             {"create", "out.dmg"}}) {
    EXPECT_EQ(1, Run(arguments));
    // Failed commands also return 1, so only the text proves that the arguments were refused.
    EXPECT_NE(std::string::npos, err_.str().find("usage: zov-hdiutil"));
  }
}

}  // namespace
