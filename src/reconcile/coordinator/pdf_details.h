// What a note's embed of a PDF attachment shows: its size and page count, the document
// whiteboard imported from it, its thumbnail and whether it is held whole here; and the per-vault
// memo behind them (which whiteboard shows which PDF, and the page counts of PDFs read here).
#ifndef TAVRY_RECONCILE_COORDINATOR_PDF_DETAILS_H_
#define TAVRY_RECONCILE_COORDINATOR_PDF_DETAILS_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json_writer.h"
#include "base/mutex.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// The largest PDF whose pages are counted or drawn: 64 MiB.
inline constexpr int64_t kMaxPDFBytes = int64_t{64} << 20;

inline const base::Error ErrPDFNotHere =
    base::Error::New("reconcile: that PDF is not here, or too large to draw a page of");
inline const base::Error ErrPDFNoPages = base::Error::New("reconcile: that PDF has no pages");

struct PDFDetails {
  int64_t pages = 0;
  int64_t size = 0;      // from the manifest; 0 when it is not held
  std::string document;  // the whiteboard's vault path, or ""
  std::string thumb;     // the thumbnail's reference text, or ""
  bool here = false;     // held whole on this device
  friend bool operator==(const PDFDetails&, const PDFDetails&) = default;
};
// {"pages", "size", "document", "thumb", "here"}.
void WriteJson(base::JsonWriter& w, const PDFDetails& d);

// The document whiteboard of a PDF and its number of page elements, deleted ones included.
struct DocSource {
  vsync::NoteID id{};
  int64_t pages = 0;
};

// `docs` is built from the set of whiteboards `key` fingerprints, and built again
// only when that set changes; `index_gen` is the index's generation the key was last checked at.
struct PDFState {
  base::Mutex mu;
  uint64_t key ABSL_GUARDED_BY(mu) = 0;
  uint64_t index_gen ABSL_GUARDED_BY(mu) = 0;
  std::optional<absl::flat_hash_map<vsync::AssetRef, DocSource>> docs ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<vsync::AssetRef, int64_t> pages ABSL_GUARDED_BY(mu);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PDF_DETAILS_H_
