// A checked web capture made into a note: a whiteboard holding the page as one locked page
// element, drawn from the capture's PNG strips as tiles from the top, and searchable through its
// page text index. Each strip is stored as an attachment of its own, as it comes; they are never
// joined into one picture.
//
//   docimport::ImportOutcome out = ImportCapture(vault, {.capture = *decoded, .plan = plan});
//   if (!out.err.ok()) answer(out.err.error().Text());   // out.path may still name the note
//
// Thread safety: runs on the caller's thread and takes no lock of its own; the vault serialises
// its writes.
#ifndef TAVRY_RECONCILE_WEBIMPORT_WEBIMPORT_H_
#define TAVRY_RECONCILE_WEBIMPORT_WEBIMPORT_H_

#include <functional>
#include <string>
#include <string_view>

#include "reconcile/docimport/document_vault.h"
#include "reconcile/docimport/import.h"
#include "webcapture/capture.h"

namespace tavry::reconcile::webimport {

inline constexpr std::string_view kStripMedia = "image/png";
inline constexpr std::string_view kStripExt = ".png";

struct CaptureImport {
  webcapture::Capture capture;
  // Required: the new note's path and first text for the capture's name and address. Callers
  // pass the vault's PlanDocument at the root: a fresh ".svg" path and an empty document board.
  std::function<docimport::NotePlan(const std::string& name, const std::string& source)> plan;
};

// Makes the note and returns its path. Errors, with no path (no note was made):
//   "reconcile: a capture needs a plan"; the capture's Validate error unchanged;
//   "reconcile: create %s: %w" (the vault's refusal of a read-only copy among them);
//   "reconcile: %s was created but the index does not know it";
// and with the planned path (the note stays, as do the attachments stored before the failure):
//   "reconcile: store strip %d of %s: %w" (counted from 1), "reconcile: the text of %s: %w",
//   "reconcile: store the text of %s: %w", "reconcile: put the page in %s: %w".
docimport::ImportOutcome ImportCapture(docimport::DocumentVault& vault, CaptureImport req);

}  // namespace tavry::reconcile::webimport

#endif  // TAVRY_RECONCILE_WEBIMPORT_WEBIMPORT_H_
