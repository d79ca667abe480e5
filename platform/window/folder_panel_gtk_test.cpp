#include "platform/window/folder_panel.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/window/main_thread.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/headless_display.h"

namespace {

class FolderPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }
};

// The open panel, once it is on screen.
GtkFileChooser* OpenPanel() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* at = windows; at != nullptr; at = at->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
      found = GTK_FILE_CHOOSER(at->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Gives the open panel `response` every 20 ms while it lives: the panel may hold an answer back
// until its folder has loaded.
class PanelAnswerer {
 public:
  explicit PanelAnswerer(GtkResponseType response)
      : response_(response), source_(g_timeout_add(20, &PanelAnswerer::Tick, this)) {}
  ~PanelAnswerer() { g_source_remove(source_); }
  PanelAnswerer(const PanelAnswerer&) = delete;
  PanelAnswerer& operator=(const PanelAnswerer&) = delete;

 private:
  static gboolean Tick(gpointer self) {
    if (GtkFileChooser* panel = OpenPanel()) {
      gtk_dialog_response(GTK_DIALOG(panel), static_cast<PanelAnswerer*>(self)->response_);
    }
    return G_SOURCE_CONTINUE;
  }

  const GtkResponseType response_;
  const guint source_;
};

TEST_F(FolderPanelTest, ChoosesAFolderTheDelegateTakesOrNothingWhenCancelled) {
  file_test::TempFolder temp;
  const std::string folder = temp / "Cafe\u0301";  // "e" and a combining accent
  file_test::MakeFolder(folder);
  int validityAsked = 0;
  platform::FolderPanelOptions options;
  // Accepting without choosing takes the folder shown.
  options.startFolder = folder;
  options.isValid = [&](const std::string&) { return ++validityAsked > 1; };

  // The first choice is refused and the panel stays up for the second.
  std::optional<platform::FolderChoice> choice;
  {
    PanelAnswerer accept(GTK_RESPONSE_ACCEPT);
    choice = platform::RunFolderPanel(options);
  }
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(validityAsked, 2);
  EXPECT_EQ(choice->path, folder);
  EXPECT_EQ(choice->displayPath, temp / "Caf\u00e9");

  PanelAnswerer cancel(GTK_RESPONSE_CANCEL);
  EXPECT_FALSE(platform::RunFolderPanel(options).has_value());
}

}  // namespace
