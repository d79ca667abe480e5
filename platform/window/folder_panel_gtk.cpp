/*
 * Shows GTK's folder chooser as a modal panel and returns the folder picked. The public call moves
 * the work to the main thread and carries the result back in a local variable. There the dialog is
 * set up from the options, run until a choice passes validation or the user gives up, and
 * destroyed before returning.
 */
#include <gtk/gtk.h>

#include <memory>

#include "platform/window/folder_panel.h"
#include "platform/window/main_thread.h"

namespace platform {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// Entries without a local file name are let through, since the callback needs a path to judge.
gboolean ShowEntry(const GtkFileFilterInfo* info, gpointer data) {
  const auto& options = *static_cast<const FolderPanelOptions*>(data);
  return info->filename == nullptr || options.shouldShow(info->filename);
}

// Composes split characters for display: "e" followed by U+0301 becomes the single U+00E9.
std::string Precomposed(const std::string& path) {
  GText composed(g_utf8_normalize(path.c_str(), -1, G_NORMALIZE_DEFAULT_COMPOSE));
  // A name that is not UTF-8 is shown as it is.
  return composed ? std::string(composed.get()) : path;
}

std::optional<FolderChoice> RunOnMainThread(const FolderPanelOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, options.prompt.empty() ? "_Select" : options.prompt.c_str(),
      GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!options.startFolder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, options.startFolder.c_str());
  }
  if (options.shouldShow) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // The filter keeps a bare pointer to the caller's options, which outlive it because the dialog
    // is destroyed before this function returns.
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, ShowEntry,
                               const_cast<FolderPanelOptions*>(&options), nullptr);
    gtk_file_chooser_set_filter(chooser, filter);
  }
  std::optional<FolderChoice> choice;
  // A response does not close the dialog, so `continue` runs the same panel again; a response
  // other than accept ends the loop with no choice.
  while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GText name(gtk_file_chooser_get_filename(chooser));
    if (!name) continue;
    const std::string path = name.get();
    if (options.isValid && !options.isValid(path)) continue;
    choice = FolderChoice{path, Precomposed(path)};
    break;
  }
  gtk_widget_destroy(dialog);
  return choice;
}

}  // namespace

std::optional<FolderChoice> RunFolderPanel(const FolderPanelOptions& options) {
  std::optional<FolderChoice> choice;
  RunOnMainThreadAndWait([&] {
    // Without a main thread the task runs here, where no toolkit was started.
    if (IsMainThread()) choice = RunOnMainThread(options);
  });
  return choice;
}

}  // namespace platform
