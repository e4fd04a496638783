// Native folder, open and save dialogs, and handing a link to the desktop's own opener.
//
//   DialogOptions o{DialogKind::kSave, "Create new vault", "_Create"};
//   o.suggested_name = "My Vault";
//   auto path = ShowDialog(app, o);   // "" when the user cancelled
//
// Thread safety: ShowDialog REQUIRES a thread other than the main thread (bound calls run on
// one): it shows the dialog on the main thread, over the current window, and waits for the
// answer. OpenExternal may be called from any thread.
#ifndef TAVRY_APPSHELL_DIALOGS_H_
#define TAVRY_APPSHELL_DIALOGS_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::appshell {

class Application;

enum class DialogKind { kOpenFolder, kOpenFile, kSave };

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.pdf"
};

struct DialogOptions {
  DialogKind kind = DialogKind::kOpenFile;
  std::string title;
  std::string accept_label;    // empty: the toolkit's own; "_" marks the mnemonic
  std::string suggested_name;  // save dialogs
  std::string folder;          // where it starts; empty: the toolkit's choice
  bool create_folders = true;
  std::vector<FileFilter> filters;
};

// The chosen path, or "" when the dialog was cancelled.
base::Result<std::string> ShowDialog(Application& app, const DialogOptions& options);

// The address a link from a page may open: trimmed, parsed strictly and written back in its
// normal form. Refused: another scheme than http, https or mailto ("only web and mail links can
// be opened"), blanks or control characters inside, a text that is no address, a web address
// without a host.
base::Result<std::string> CleanExternalUrl(std::string_view url);
// Opens the cleaned address with the desktop's handler; a refused one starts nothing.
base::Result<void> OpenExternal(const std::string& url);

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_DIALOGS_H_
