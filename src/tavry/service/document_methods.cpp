// The page's attachment picker and document import: picking a file to attach, or a PDF and
// importing it or one already stored, searching an imported document, and the document scanner's
// settings (no scanner exists on this desktop).
#include "appshell/dialogs.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "tavry/config/app_config.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/asset_import.h"
#include "tavry/host/save_copy.h"
#include "tavry/service/capture/document_import.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// The chosen document's path, offered for import; "" when cancelled.
base::Result<std::string> PickDocumentPath() {
  appshell::DialogOptions o;
  o.kind = appshell::DialogKind::kOpenFile;
  o.title = i18n::Tr("Add document");
  o.create_folders = false;
  o.filters = {{i18n::Tr("PDF documents (*.pdf)"), {"*.pdf"}}};
  TAVRY_ASSIGN_OR_RETURN(std::string path, ChooseSavePath(o));
  if (!path.empty()) OfferFile(path);
  return path;
}

// The folder the page names first, in the call's vault.
base::Result<std::string> FolderArg(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  return PathArg(m, rt, 0);
}

base::Result<Json> CanPickDocument(const MethodCall&) { return Json(true); }

base::Result<Json> PickDocument(const MethodCall&) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, PickDocumentPath());
  return Json(path);
}

// A file chosen in the picker, stored as an attachment as a dropped one is: {"assets": [...]},
// empty when the file could not be attached (the reason is logged); {"cancelled": true} when
// nothing was chosen.
base::Result<Json> PickAttachment(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  appshell::DialogOptions o;
  o.kind = appshell::DialogKind::kOpenFile;
  o.title = i18n::Tr("Attach a file");
  o.create_folders = false;
  TAVRY_ASSIGN_OR_RETURN(std::string path, ChooseSavePath(o));
  if (path.empty()) return Json{{"cancelled", true}};
  return ToJson(ImportAssets(m.svc, WithRuntime(m.call, rt), {path}), 0, 0);
}

base::Result<Json> ImportDocumentDialog(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, FolderArg(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PickDocumentPath());
  if (path.empty()) return Json("");
  TAVRY_ASSIGN_OR_RETURN(std::string note, ImportDocumentFile(m.svc, m.call, folder, path));
  return Json(note);
}

base::Result<Json> ImportDocument(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, FolderArg(m));
  TAVRY_ASSIGN_OR_RETURN(std::string file, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string note, ImportDocumentFile(m.svc, m.call, folder, file));
  return Json(note);
}

base::Result<Json> ImportDroppedDocument(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, FolderArg(m));
  TAVRY_ASSIGN_OR_RETURN(std::string ref, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(std::string note, ImportStoredDocument(m.svc, m.call, folder, ref, name));
  return Json(note);
}

base::Result<Json> FindInDocument(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string query, TextArg(m.args, 1));
  Json hits = Json::array();
  auto c = rt->Coordinator();
  if (c == nullptr) return hits;
  if (reconcile::VaultDocuments* docs = reconcile::VaultDocuments::Of(*c)) {
    for (const auto& h : docs->FindInDocument(path, query)) {
      hits.push_back({{"page", h.page}, {"x", h.x}, {"y", h.y}, {"w", h.w}, {"h", h.h}});
    }
  }
  return hits;
}

base::Result<Json> ScanSettings(const MethodCall&) {
  return Json{{"available", false}, {"chooses", false}, {"scanner", LoadAppConfig().scanner}};
}

base::Result<Json> SetScanner(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 0));
  if (name != "mlkit" && name != "fairscan" && !name.empty()) {
    return base::Error::New("not a scanner: " + name);
  }
  UpdateAppConfig([&](AppConfig& c) {
    if (c.scanner == name) return false;
    c.scanner = name;
    return true;
  });
  return Json();
}

base::Result<Json> StartScan(const MethodCall& m) {
  MarkUsed("scanner");
  TAVRY_RETURN_IF_ERROR(DocumentCoordinator(m.svc, m.call));
  return base::Error::New("there is no document scanner on this device");
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kDocumentMethods[] = {
    {"CanPickDocument", CanPickDocument, {}},
    {"PickDocument", PickDocument, {}},
    {"PickAttachment", PickAttachment, {}},
    {"ImportDocumentDialog", ImportDocumentDialog, kFirst},
    {"ImportDocument", ImportDocument, kFirst},
    {"ImportDroppedDocument", ImportDroppedDocument, kFirst},
    {"FindInDocument", FindInDocument, kFirst},
    {"ScanSettings", ScanSettings, {}},
    {"SetScanner", SetScanner, {}},
    {"StartScan", StartScan, {}},
};

}  // namespace

std::span<const MethodEntry> DocumentMethods() { return kDocumentMethods; }

}  // namespace tavry
