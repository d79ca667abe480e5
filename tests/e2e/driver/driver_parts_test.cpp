// The driver's pieces that need no window: its options, the account file and the record's names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/driver/driver_options.h"
#include "tests/e2e/driver/page_state.h"
#include "tests/e2e/driver/picture.h"
#include "tests/e2e/driver/road_pilot.h"
#include "tests/support/file_test_folder.h"

namespace demo_driver {
namespace {

// Each test feeds fixed input to one piece of the driver and checks the exact result, mostly from
// tables of cases. The options and account tests cover what is accepted and what is refused, using
// real files in a temporary folder. The picture tests draw small images in memory, while the page
// state and road tests work on plain strings. No test relies on another.
TEST(DriverOptionsTest, TakesItsOwnArgumentsAndLeavesTheRest) {
  const char* argv[] = {"Install",          "--driverOut=/tmp/out", "--driverAuto",
                        "--driverAutoX",    "--driverAccount=/a",   "--driverScenario=/s",
                        "--testerRecord=x", nullptr};
  const DriverOptions options = ParseDriverOptions(7, argv);
  EXPECT_EQ(options.outDir, "/tmp/out");
  EXPECT_TRUE(options.autoAct);
  EXPECT_EQ(options.accountFile, "/a");
  EXPECT_EQ(options.scenarioFile, "/s");

  // A longer word that merely starts with "--driverAuto" must not switch acting on, and an empty
  // folder stays empty.
  const char* watchOnly[] = {"Install", "--driverAutoX", "--driverOut="};
  const DriverOptions none = ParseDriverOptions(3, watchOnly);
  EXPECT_FALSE(none.autoAct);
  EXPECT_EQ(none.outDir, "");
  EXPECT_EQ(ParseDriverOptions(0, nullptr).outDir, "");
}

TEST(DriverOptionsTest, AccountFileOnlyWhenNobodyElseMayReadIt) {
  file_test::TempFolder folder;
  const std::string path = folder / "account";
  // The first line ends in CR LF, the second in LF alone; both endings must go while the space
  // inside the password stays. The third line is never read.
  file_test::WriteFile(path, "ada@example.test\r\npass word\nignored\n");
  std::string error;
  // The same content is refused at 0644 and accepted at 0600, so the mode alone decides.
  chmod(path.c_str(), 0644);
  EXPECT_FALSE(ReadAccount(path, error));
  EXPECT_NE(error.find("readable by no one else"), std::string::npos) << error;
  chmod(path.c_str(), 0600);
  const auto account = ReadAccount(path, error);
  ASSERT_TRUE(account) << error;
  EXPECT_EQ(account->email, "ada@example.test");
  EXPECT_EQ(account->password, "pass word");

  const std::string link = folder / "link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // The link leads to the file that was just accepted, so it is refused for being a link.
  EXPECT_FALSE(ReadAccount(link, error));
  file_test::WriteFile(path, "only-the-address\n");
  // With one line the password comes out empty, which ReadAccount does not accept.
  EXPECT_FALSE(ReadAccount(path, error));
  EXPECT_FALSE(ReadAccount(folder / "missing", error));
  // Giving a file to another user takes root, so the owner check is tried only then. The content
  // is a well-formed account, so it is no reason for the refusal.
  if (file_test::RunningAsRoot()) {
    file_test::WriteFile(path, "a@b\nc\n");
    ASSERT_EQ(chown(path.c_str(), file_test::kOtherUid, file_test::kOtherGid), 0);
    EXPECT_FALSE(ReadAccount(path, error));
  }
}

// A 10x8 white picture with an alpha channel (rows padded) and, when asked, one dark pixel.
Picture White(int darkX = -1, int darkY = -1) {
  Picture picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 10, 8));
  // A new pixbuf's memory is not initialised, so it has to be filled before any comparison.
  gdk_pixbuf_fill(picture.get(), 0xffffffff);
  if (darkX >= 0) {
    // Rows are found by the rowstride and pixels by four bytes each: (9, 7) lies 7 rowstrides and
    // 36 bytes in.
    guint8* pixel = gdk_pixbuf_get_pixels(picture.get()) +
                    darkY * gdk_pixbuf_get_rowstride(picture.get()) + darkX * 4;
    // Only the colour changes; alpha stays at 0xff.
    pixel[0] = pixel[1] = pixel[2] = 0x20;
  }
  return picture;
}

TEST(PictureTest, AViewNotYetPaintedIsBlankAndTwoLooksCompareByTheirPixels) {
  const struct {
    int darkX;
    int darkY;
    Area area;
    bool blank;
  } cases[] = {
      {-1, -1, {0, 0, 10, 8}, true},
      {9, 7, {0, 0, 10, 8}, false},   // the last pixel of the last row counts
      {0, 0, {0, 0, 10, 8}, false},   // and so does the first
      {9, 7, {0, 0, 9, 8}, true},     // what lies outside the view does not
      {2, 3, {2, 3, 1, 1}, true},     // one pixel is one colour
      {2, 3, {-5, -5, 100, 100}, false},  // an area past the edges is clipped
      {2, 3, {20, 20, 5, 5}, true},   // an area outside the picture shows nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBlank(White(c.darkX, c.darkY).get(), c.area), c.blank)
        << c.darkX << "," << c.darkY << " in " << c.area.x << "," << c.area.y << " "
        << c.area.width << "x" << c.area.height;
  }

  // Each call to White makes its own pixbuf, so equality here comes from the pixels and not from a
  // shared pointer.
  EXPECT_TRUE(SamePicture(White().get(), White().get()));
  EXPECT_TRUE(SamePicture(White(9, 7).get(), White(9, 7).get()));
  EXPECT_FALSE(SamePicture(White().get(), White(9, 7).get()));
  // Both pictures have one dark pixel, in different places, so its position must count.
  EXPECT_FALSE(SamePicture(White(0, 0).get(), White(1, 0).get()));
  // All white like the other but one row shorter, so only the size can tell them apart.
  const Picture smaller(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 10, 7));
  gdk_pixbuf_fill(smaller.get(), 0xffffffff);
  EXPECT_FALSE(SamePicture(White().get(), smaller.get()));
}

TEST(PageStateTest, MarksAndShotNames) {
  const PageState state = ParsePageMarks("main", "welcome\nerror\ninstallComplete");
  EXPECT_EQ(state, (PageState{"main", "welcome", "error", "installComplete"}));
  // Marks that are missing at the end leave the alert and the toast empty.
  EXPECT_EQ(ParsePageMarks("tesk", "signin"), (PageState{"tesk", "signin", "", ""}));

  // Numbers are padded to two digits but may grow, as 100 does. Bytes such as "." and "/" become
  // "_", so a screen's name cannot lead out of the folder; an accented letter of two bytes gives
  // two of them. 60 letters are cut to 40, and an empty screen is called "none".
  const struct {
    int number;
    PageState state;
    std::string name;
  } cases[] = {
      {1, {"main", "welcome", "", ""}, "01-welcome.png"},
      {12, {"main", "main", "error", ""}, "12-main-error.png"},
      {3, {"main", "", "", ""}, "03-none.png"},
      {4, {"main", "../../etc/x", "a/b", ""}, "04-______etc_x-a_b.png"},
      {5, {"main", "\xc3\xa9t\xc3\xa9", "", ""}, "05-__t__.png"},
      {100, {"main", std::string(60, 's'), "", ""}, "100-" + std::string(40, 's') + ".png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShotFileName(c.number, c.state), c.name) << c.name;
}

TEST(RoadPilotTest, APersonsControlOnEachScreenOfTheRoad) {
  const char* const kAlertDefault = "[data-alert-name]:not([hidden]) .primary:not([hidden])";
  // An alert decides before the screen does: "welcome" alone gives its continue button, with
  // "confirmation" the alert's primary button, and with "quit" nothing. An empty control means
  // that the road has nothing to click there.
  const struct {
    const char* screen;
    const char* alert;
    const char* control;
  } cases[] = {
      {"welcome", "", "#welcome-continue"}, {"privacy", "", "#privacy-continue"},
      {"main", "", ""},                     {"signin", "", ""},
      {"launching", "", ""},                {"main", "error", kAlertDefault},
      {"main", "installComplete", kAlertDefault}, {"welcome", "confirmation", kAlertDefault},
      {"main", "proxy", ""},                {"welcome", "quit", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoadPilot::RoadControl({"main", c.screen, c.alert, ""}), c.control)
        << c.screen << " " << c.alert;
  }
}

}  // namespace
}  // namespace demo_driver
