/*
 * Keeps what a dialog looks like apart from showing it: each builder fills a DialogOptions without
 * touching the application, and the matching function passes it to ShowDialog and returns its
 * result unchanged. That split lets the settings be tested without a display.
 */
#include "tavry/shell/vault_dialogs.h"

#include "base/path.h"
#include "i18n/i18n.h"

namespace tavry {

using appshell::DialogKind;
using appshell::DialogOptions;

DialogOptions OpenVaultDialogOptions() {
  DialogOptions o;
  o.kind = DialogKind::kOpenFolder;
  o.title = "Open vault";
  o.accept_label = "_Open";
  return o;
}

// A save dialog, because the user names a folder that need not exist yet.
DialogOptions CreateVaultDialogOptions() {
  DialogOptions o;
  o.kind = DialogKind::kSave;
  o.title = i18n::Tr("Create new vault");
  o.accept_label = i18n::Tr("_Create");
  o.suggested_name = i18n::Tr("My Vault");
  return o;
}

// For "/home/ana/Notes" the dialog starts in "/home/ana" and suggests "Notes".
DialogOptions MoveVaultDialogOptions(const std::string& folder) {
  DialogOptions o;
  o.kind = DialogKind::kSave;
  o.title = i18n::Tr("Move vault");
  o.accept_label = i18n::Tr("_Move");
  o.folder = base::DirPath(folder);
  o.suggested_name = base::BasePath(folder);
  return o;
}

DialogOptions PickDocumentDialogOptions() {
  DialogOptions o;
  o.kind = DialogKind::kOpenFile;
  o.title = i18n::Tr("Add document");
  // The document must already exist, so there is no use for a new folder here.
  o.create_folders = false;
  o.filters = {{i18n::Tr("PDF documents (*.pdf)"), {"*.pdf"}}};
  return o;
}

base::Result<std::string> OpenVaultDialog(appshell::Application& app) {
  return appshell::ShowDialog(app, OpenVaultDialogOptions());
}

base::Result<std::string> CreateVaultDialog(appshell::Application& app) {
  return appshell::ShowDialog(app, CreateVaultDialogOptions());
}

base::Result<std::string> MoveVaultDialog(appshell::Application& app, const std::string& folder) {
  return appshell::ShowDialog(app, MoveVaultDialogOptions(folder));
}

base::Result<std::string> PickDocumentDialog(appshell::Application& app) {
  return appshell::ShowDialog(app, PickDocumentDialogOptions());
}

}  // namespace tavry
