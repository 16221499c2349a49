// Native dialogs. Built twice: into the program, and with VANOKU_TEST_DIALOG_ANSWERS into the
// test build only, where the answers come from the environment instead of a person.
#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <sstream>

namespace vanoku::shell {
namespace {

#ifdef VANOKU_TEST_DIALOG_ANSWERS
// Reads the variable as newline-separated paths and skips blank lines. An unset variable gives an
// empty list, the same answer a cancelled chooser gives.
std::vector<std::string> test_paths(const char* variable) {
  std::vector<std::string> paths;
  const char* v = std::getenv(variable);
  std::istringstream lines(v ? v : "");
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) paths.push_back(line);
  return paths;
}
#else
// Each FileFilter becomes one named GTK filter with a "*.ext" pattern per extension, e.g. {"png",
// "jpg"} gives "*.png" and "*.jpg".
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void run_chooser(GtkFileChooserNative* dialog, PathsAnswer answer) {
  // The answer is boxed on the heap because the C signal handler only receives a gpointer. The
  // handler takes ownership back in a unique_ptr and frees it after the answer has run.
  auto* boxed = new PathsAnswer(std::move(answer));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     std::unique_ptr<PathsAnswer> answer(static_cast<PathsAnswer*>(data));
                     std::vector<std::string> paths;
                     // Any response other than accept, including closing the dialog, answers with
                     // an empty list.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
                       g_slist_free_full(files, g_free);
                     }
                     // The dialog reference is dropped before the answer runs, so the answer
                     // cannot reach the dialog.
                     g_object_unref(d);
                     (*answer)(std::move(paths));
                   }),
                   boxed);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}
#endif

}  // namespace

void GtkShell::save_dialog(Window& parent, const std::string& proposed_path, const std::vector<FileFilter>& filters,
                           PathsAnswer answer) {
#ifdef VANOKU_TEST_DIALOG_ANSWERS
  (void)parent, (void)proposed_path, (void)filters;
  answer(test_paths("VANOKU_TEST_SAVE_ANSWER"));
#else
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Save File", gtk_window_of(parent),
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before an existing file is overwritten, so the answer only gets a path the person
  // confirmed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!proposed_path.empty()) {
    gchar* base = g_path_get_basename(proposed_path.c_str());
    // The file name is always prefilled, but the folder is set only for an absolute path. A
    // proposal like "report.txt" only fills in the name.
    if (g_path_is_absolute(proposed_path.c_str())) {
      gchar* dir = g_path_get_dirname(proposed_path.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      g_free(dir);
    }
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(base);
  }
  add_filters(chooser, filters);
  run_chooser(dialog, std::move(answer));
#endif
}

void GtkShell::open_dialog(Window& parent, bool multiple, bool directory, const std::vector<FileFilter>& filters,
                           PathsAnswer answer) {
#ifdef VANOKU_TEST_DIALOG_ANSWERS
  (void)parent, (void)multiple, (void)directory, (void)filters;
  answer(test_paths("VANOKU_TEST_OPEN_ANSWER"));
#else
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Open", gtk_window_of(parent), directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  run_chooser(dialog, std::move(answer));
#endif
}

void GtkShell::message_dialog(Window& parent, const std::string& title, const std::string& message,
                              const std::string& kind, bool with_cancel, ButtonAnswer answer) {
#ifdef VANOKU_TEST_DIALOG_ANSWERS
  (void)parent, (void)title, (void)message, (void)kind;
  const char* v = std::getenv("VANOKU_TEST_MESSAGE_ANSWER");
  // The answer is true unless a cancel button is offered and the variable is exactly "cancel".
  // Without with_cancel it is always true.
  answer(!with_cancel || !v || std::string(v) != "cancel");
#else
  // Any kind other than "error" or "warning" shows as an information message.
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(gtk_window_of(parent), GTK_DIALOG_MODAL, type,
                                             with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  auto* boxed = new ButtonAnswer(std::move(answer));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<ButtonAnswer> answer(static_cast<ButtonAnswer*>(data));
                     // The dialog is destroyed before answering. Only the OK button gives true, so
                     // Cancel or closing the window gives false.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*answer)(response == GTK_RESPONSE_OK);
                   }),
                   boxed);
  gtk_widget_show(dialog);
#endif
}

}  // namespace vanoku::shell
