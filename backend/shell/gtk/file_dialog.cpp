/*
 * Turns the app's dialog options into a native chooser, runs it and maps its response to a path.
 * Filters are rebuilt as glob patterns on each call. A cancel and an accept without a local file
 * name both give an empty result.
 */
#include "backend/shell/gtk/file_dialog.hpp"

#include <string>

namespace shell::gtk {

std::optional<std::filesystem::path> run_open_dialog(GtkWindow* parent,
                                                     const OpenFileOptions& options) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? "Open File" : options.title.c_str(),
                                  parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  for (auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (auto& ext : f.extensions) {
      std::string pattern = "*.";  // any letter case: "epub" matches "*.[eE][pP][uU][bB]"
      for (unsigned char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += static_cast<char>(g_ascii_tolower(c));
          pattern += static_cast<char>(g_ascii_toupper(c));
          pattern += ']';
        } else if (g_ascii_isalnum(c) || c == '_' || c == '-' || c == '.') {
          // Digits and these three signs stay as they are, so "cb7" gives "*.[cC][bB]7". Anything
          // else is dropped, so a * or ? in an extension cannot act as a wildcard.
          pattern += static_cast<char>(c);
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    // The chooser takes over the filter's floating reference, so the filter is not unreferenced
    // here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // Runs a nested main loop until the dialog closes.
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path; otherwise the string is the caller's to free.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // GTK does not own a native chooser as it does a top-level window, so its creator must drop this
  // reference.
  g_object_unref(dialog);
  return chosen;
}

}  // namespace shell::gtk
