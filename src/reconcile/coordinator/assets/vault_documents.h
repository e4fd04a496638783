// Imported documents and captured web pages as one open vault takes them in: the vault's face for
// document import (docimport::DocumentVault) over its index, engine, attachment store and rights,
// and the imports that run through it. Every open vault has one, attached by Open ahead of the
// host's parts; the close waits for the imports in flight, which stop at their next page once it
// began.
//
//   VaultDocuments::With(vault, [&](VaultDocuments& docs) {
//     out = docs.ImportCapture({.capture = *capture, .plan = plan});
//   });
//   auto hits = VaultDocuments::Of(vault)->FindInDocument("Scans/Letter.svg", "total");
//
// Thread safety: any thread while the vault is open; the part holds no lock of its own, and the
// engine, index and store serialise their own work.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_VAULT_DOCUMENTS_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_VAULT_DOCUMENTS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reconcile/coordinator/vault_part.h"
#include "reconcile/docimport/document_vault.h"
#include "reconcile/docimport/import.h"
#include "reconcile/docimport/page_text.h"
#include "reconcile/docimport/recognize.h"
#include "reconcile/webimport/webimport.h"

namespace tavry::reconcile {

class Coordinator;
struct VaultContext;

class VaultDocuments final : public VaultPart, public docimport::DocumentVault {
 public:
  // `cx` and `vault` outlive the part.
  VaultDocuments(VaultContext& cx, Coordinator& vault) : cx_(cx), vault_(vault) {}

  // The vault's part. Close deletes it, so outside OpenOptions::attach and the vault's own tasks
  // reach it through With.
  static VaultDocuments* Of(const Coordinator& vault);
  // Runs `fn` with the part as a counted handler of the vault, which its close waits for; false,
  // without running it, once the vault began to close.
  static bool With(Coordinator& vault, const std::function<void(VaultDocuments&)>& fn);

  // ---- Imports (docimport/import.h, webimport/webimport.h) ----
  // The PDF's note made now, its pages converted on a task the close waits for.
  docimport::ImportOutcome ImportDocumentInBackground(docimport::DocumentImport req) {
    return docimport::ImportDocumentInBackground(*this, std::move(req));
  }
  // The capture's page note, made on the calling task.
  docimport::ImportOutcome ImportCapture(webimport::CaptureImport req) {
    return webimport::ImportCapture(*this, std::move(req));
  }
  // Where the query occurs in the page texts of the imported document at `path`.
  std::vector<docimport::DocumentHit> FindInDocument(std::string_view path,
                                                     std::string_view query) {
    return docimport::FindInDocument(*this, path, query);
  }
  // Stores the bytes as an attachment; its reference "tavry-asset:<hex><ext>".
  base::Result<std::string> ImportPageAsset(std::string_view bytes, std::string_view media,
                                            std::string_view ext) {
    return docimport::ImportPageAsset(*this, bytes, media, ext);
  }

  // ---- Reading scanned pages (docimport/recognize.h), over every note ----
  // One pass of at most `limit` pages, `stop` asked before each.
  docimport::PassOutcome RecognizePages(const base::Context& ctx, int limit,
                                        const std::function<bool()>& stop,
                                        const docimport::PageReader& reader) {
    return docimport::RecognizePagesIn(*this, ctx, {}, limit, stop, reader);
  }
  // The scanned pages waiting to be read.
  int ScansWaiting(const base::Context& ctx) { return docimport::ScansWaiting(*this, ctx); }

  // ---- docimport::DocumentVault, over this vault ----
  // Ends with the start of the vault's close.
  std::optional<base::Context> Lifetime() const override;
  bool Background(std::function<void()> task) override;
  bool BackgroundWait(const std::function<void()>& task) override;
  // Note ids are the 32 lower-case hexadecimal digits of the vault's note ids.
  std::optional<std::string> IDForPath(std::string_view path) const override;
  std::optional<std::string> PathForID(std::string_view id) const override;
  std::vector<std::string> IDs() const override;
  base::Result<void> CreateNoteWithHead(std::string_view path, std::string_view head,
                                        std::string_view body) override;
  base::Result<std::string> Projection(std::string_view id) const override;
  base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                    std::string_view media) override;
  // Attachments past kMaxOpenedBytes are refused rather than read into memory.
  base::Result<std::string> OpenAsset(std::string_view ref) override;
  base::Result<std::string> StoredAsset(std::string_view ref) const override;
  bool HasAssetWhole(std::string_view ref) const override;
  base::Result<void> AddPages(const std::vector<canvas::Element>& pages,
                              std::string_view id) override;
  base::Result<notedoc::Board> CanvasOf(std::string_view id) override;
  base::Result<void> SetPageText(const std::vector<docimport::PageTextSet>& sets,
                                 std::string_view id) override;
  void SnapshotSoon(std::string_view id) override;
  bool ReadOnly() const override;
  bool MayWriteFolder(std::string_view folder) const override;
  docimport::NotScans& OcrNotScans() override { return not_scans_; }

  // The most bytes of one attachment read whole here: what imports read back are page texts and
  // pictures, far below it.
  static constexpr int64_t kMaxOpenedBytes = int64_t{256} << 20;

 private:
  VaultContext& cx_;
  Coordinator& vault_;
  docimport::NotScans not_scans_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_VAULT_DOCUMENTS_H_
