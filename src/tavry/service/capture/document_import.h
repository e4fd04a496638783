// PDFs becoming document notes: a whiteboard of locked pages with their text, built page by page
// in the background by the vault's coordinator while "document:progress" (then "note:changed")
// tells the vault's windows how far it got. Files from the disk, attachments already stored,
// pages printed from captured web sites and shared PDFs all come in here, at most 128 MiB each.
//
//   OfferFile("/home/ana/Letter.pdf");                    // the picker or a drop gave it
//   auto note = ImportDocumentFile(svc, call, "Scans", "/home/ana/Letter.pdf");
//
// A path from the page is read only when the picker or a drop gave it to this process in the
// last 10 minutes, and only when it is a regular file: the page cannot make the program read
// whatever file it names.
//
// Thread safety: any thread; the coordinator serialises the imports' work.
#ifndef TAVRY_TAVRY_SERVICE_CAPTURE_DOCUMENT_IMPORT_H_
#define TAVRY_TAVRY_SERVICE_CAPTURE_DOCUMENT_IMPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tavry/host/vault_service.h"

namespace tavry {

inline constexpr int64_t kMaxDocument = 134'217'728;

// Remembers a path the person chose or dropped, for ImportDocumentFile.
void OfferFile(const std::string& path);

// "document.no-store": the vault has no history layer to import a document into.
base::Error NoDocumentStore();

// The coordinator for structural work on the call's vault: "no vault is open", the wait's
// reason, or "document.no-store" for a vault without a history layer.
base::Result<std::shared_ptr<reconcile::Coordinator>> DocumentCoordinator(VaultService& svc,
                                                                          const HostCall& call);

// The "document.too-large" failure of what was read when more than kMaxDocument bytes came.
base::Result<std::string> ReadAllBounded(int fd, const std::string& name);

// The file at `path` (offered, a regular file) imported into `folder` of the call's vault: the
// new note's path. Errors: "no vault is open", the coordinator's, "document.no-store", "%s is not
// a file this app can read", "%s is a folder", "document.too-large", "document.not-pdf", the
// background import's start.
base::Result<std::string> ImportDocumentFile(VaultService& svc, const HostCall& call,
                                             const std::string& folder, const std::string& path);
// An attachment of the vault imported by its reference, under `name`.
base::Result<std::string> ImportStoredDocument(VaultService& svc, const HostCall& call,
                                               const std::string& folder, std::string_view ref,
                                               const std::string& name);
// A PDF printed from the captured page at `address`, named after `title`.
base::Result<std::string> StartWebsiteImport(VaultService& svc, const RuntimePtr& rt,
                                             const std::string& folder, const std::string& address,
                                             const std::string& title, std::string pdf);
// A shared PDF stored as an attachment named `name`, then imported.
base::Result<std::string> ImportPdfNote(VaultService& svc, const RuntimePtr& rt,
                                        const std::string& folder, const std::string& name,
                                        std::string pdf);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_CAPTURE_DOCUMENT_IMPORT_H_
