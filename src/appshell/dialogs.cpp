/*
 * Runs a native file chooser for a caller on another thread, and passes checked links to the
 * desktop. ShowDialog queues Open for the main thread and blocks on a future; Open shows the
 * chooser and returns at once, and OnResponse later sets the promise that wakes the caller.
 * Waiting on the main thread would deadlock, since that thread has to run both steps. OpenExternal
 * launches only the text CleanExternalUrl returns.
 */
#include "appshell/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "appshell/application.h"
#include "base/trim_space.h"

namespace tavry::appshell {
namespace {

GtkFileChooserAction ActionOf(DialogKind kind) {
  switch (kind) {
    case DialogKind::kOpenFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::kSave:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case DialogKind::kOpenFile:
      // Falls to the return below, which also answers for a value outside the enumerators.
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Carries one answer between threads. Destroying it with no value set breaks the promise, which
// ends the wait with an error.
struct Pending {
  std::promise<std::string> answer;
};

// Takes back the Pending that Open passed as a raw pointer, so it may run only once per dialog.
// Cancelling, or choosing something without a local path, answers "".
void OnResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      char* p = g_file_get_path(file);
      if (p != nullptr) path = p;
      g_free(p);
      g_object_unref(file);
    }
  }
  // Drops the reference Open got on creating the dialog; the path is already copied out.
  g_object_unref(dialog);
  pending->answer.set_value(path);
}

void Open(Application& app, const DialogOptions& o, Pending* pending) {
  Window* over = app.CurrentWindow();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      o.title.c_str(), over != nullptr ? over->NativeHandle() : nullptr, ActionOf(o.kind),
      o.accept_label.empty() ? nullptr : o.accept_label.c_str(), nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), over != nullptr);
  gtk_file_chooser_set_create_folders(chooser, o.create_folders);
  if (!o.folder.empty()) {
    GFile* folder = g_file_new_for_path(o.folder.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
    g_object_unref(folder);
  }
  // The toolkit takes a proposed name in save mode only.
  if (o.kind == DialogKind::kSave && !o.suggested_name.empty()) {
    gtk_file_chooser_set_current_name(chooser, o.suggested_name.c_str());
  }
  for (const FileFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser holds its own reference by now.
    g_object_unref(filter);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

base::Result<std::string> ShowDialog(Application& app, const DialogOptions& options) {
  // Owned by the queued work until the dialog takes it: work dropped unrun, as when the
  // application ends first, breaks the promise instead of leaving this call waiting.
  auto pending = std::make_shared<std::unique_ptr<Pending>>(std::make_unique<Pending>());
  std::future<std::string> answer = (*pending)->answer.get_future();
  app.RunOnMain([&app, options, pending] { Open(app, options, pending->release()); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return base::Error::New("the application ended before the dialog opened");
  }
}

base::Result<std::string> CleanExternalUrl(std::string_view url) {
  std::string trimmed(base::TrimSpace(url));
  // Unsigned, because as signed values the bytes of non-ASCII text would be negative and count as
  // blanks.
  for (unsigned char c : trimmed) {
    // A blank or control character inside would be read differently by whatever opens it.
    if (c <= 0x20 || c == 0x7f) return base::Error::New("that web address holds blanks");
  }
  GError* error = nullptr;
  // The flag keeps percent escapes as written, so an escaped %2F does not come back as a path
  // separator.
  GUri* uri = g_uri_parse(trimmed.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return base::Error::New("that is not a web address");
  }
  std::string scheme = g_uri_get_scheme(uri);
  // Only this copy is lowered, for the comparisons; the returned text is what the parser writes
  // back.
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  const char* host = g_uri_get_host(uri);
  bool web = scheme == "http" || scheme == "https";
  // Worked out before the unref below, because host points into uri.
  bool has_host = host != nullptr && *host != '\0';
  char* text = g_uri_to_string(uri);
  std::string cleaned = text;
  g_free(text);
  g_uri_unref(uri);
  if (!web && scheme != "mailto") return base::Error::New("only web and mail links can be opened");
  // A mail link has no host, so only web links are held to this.
  if (web && !has_host) return base::Error::New("that web address names no host");
  return cleaned;
}

base::Result<void> OpenExternal(const std::string& url) {
  TAVRY_ASSIGN_OR_RETURN(std::string cleaned, CleanExternalUrl(url));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(cleaned.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "the link could not be opened";
    g_clear_error(&error);
    return base::Error::New(text);
  }
  return base::Ok();
}

}  // namespace tavry::appshell
