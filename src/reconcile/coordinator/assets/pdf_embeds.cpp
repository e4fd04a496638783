// Embedded PDFs: what their embeds show, the whiteboards imported from them and a picture of
// their first page. Which whiteboard shows which PDF is read from the stored projections once per
// set of whiteboards, so that showing an embed costs one pass over the index.
#include <fmt/format.h>

#include <cctype>

#include "base/quote.h"
#include "pagerender/pagerender.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {
namespace {

// The offset basis and prime of 64-bit FNV-1a.
constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Xors each byte in before multiplying, the FNV-1a order. The product wraps modulo 2^64, which
// unsigned arithmetic defines.
uint64_t Fnv1a(const vsync::NoteID& id) {
  uint64_t h = kFnvBasis;
  for (uint8_t b : id) h = (h ^ b) * kFnvPrime;
  return h;
}

// Compares the last four bytes without regard to case, so "Plan.SVG" passes and "svg" is too short
// to.
bool EndsWithSvg(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view tail = path.substr(path.size() - 4);
  constexpr std::string_view kSvg = ".svg";
  for (size_t i = 0; i < 4; ++i) {
    // The cast keeps a byte above 127 from reaching tolower as a negative number, which is
    // undefined.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kSvg[i]) return false;
  }
  return true;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const PDFDetails& d) {
  w.BeginObject()
      .Field("pages", d.pages)
      .Field("size", d.size)
      .Field("document", d.document)
      .Field("thumb", d.thumb)
      .Field("here", d.here)
      .EndObject();
}

// Finds the whiteboard imported from this PDF through a map kept in pdf_. An unchanged index
// generation answers at once; a changed index with the same set of whiteboards only updates the
// generation; a changed set reads every whiteboard's projection again. The lock is free during the
// visit and the reading, so two callers may both build the map, and the later one's stands.
std::optional<DocSource> ImportedDocs::DocumentFrom(const vsync::AssetRef& pdf) {
  // Needs pdf_.mu held and pdf_.docs set. It returns a copy, which stays good after the lock is
  // gone.
  auto look = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(pdf_.mu) -> std::optional<DocSource> {
    auto it = pdf_.docs->find(pdf);
    if (it == pdf_.docs->end()) return std::nullopt;
    return it->second;
  };
  // The set of whiteboards cannot have changed while the index did not.
  const uint64_t gen = cx_.index.Gen();
  {
    base::MutexLock guard(pdf_.mu);
    if (pdf_.docs && pdf_.index_gen == gen) return look();
  }
  std::vector<vsync::NoteID> boards;
  cx_.index.Visit([&](const vsync::NoteID& id, const std::string& path) {
    if (EndsWithSvg(path)) boards.push_back(id);
  });
  // A sum does not depend on the order of the visit, and the count is mixed into the top 16 bits:
  // two whiteboards xor in 2 << 48. Only ids go in, so a new path for the same id leaves the key
  // as it was.
  uint64_t key = 0;
  for (const vsync::NoteID& id : boards) key += Fnv1a(id);
  key ^= static_cast<uint64_t>(boards.size()) << 48;
  {
    base::MutexLock guard(pdf_.mu);
    // No whiteboards give key 0, so it is docs being set that tells a built map from one not built
    // yet.
    if (pdf_.docs && pdf_.key == key) {
      pdf_.index_gen = gen;
      return look();
    }
  }
  absl::flat_hash_map<vsync::AssetRef, DocSource> docs;
  for (const vsync::NoteID& id : boards) {
    auto frame = cx_.docs->slots().Projection(id);
    if (!frame.ok()) continue;
    // The view points into the frame's own bytes, so the frame has to outlive this parse.
    auto content = ProjectionContent(
        std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
    if (!content.ok() || !content->board) continue;
    const std::string& source = content->board->header.source;
    if (!source.starts_with("tavry-asset:")) continue;
    std::optional<vsync::AssetRef> ref = AssetRefOf(source);
    if (!ref) continue;
    int64_t pages = 0;
    // The comparison adds 0 or 1, so only elements of kind "page" count; ink or text drawn on the
    // board does not.
    for (const canvas::Element& e : content->board->elements) pages += e.kind == "page";
    // When two whiteboards name the same PDF, the one visited later replaces the earlier.
    docs[*ref] = DocSource{id, pages};
  }
  base::MutexLock guard(pdf_.mu);
  pdf_.key = key;
  pdf_.index_gen = gen;
  // Replaced whole rather than merged, so whiteboards that are gone drop out.
  pdf_.docs = std::move(docs);
  return look();
}

// Counts the pages by opening the PDF itself and remembers the count by reference. Every failure
// returns 0 without being stored, so a PDF that arrives or is repaired later is counted then. A
// size of 0, as when the manifest is unknown, is refused before anything is read.
int64_t ImportedDocs::PDFPagesHere(int64_t size, const vsync::AssetRef& pdf) {
  {
    base::MutexLock guard(pdf_.mu);
    if (auto it = pdf_.pages.find(pdf); it != pdf_.pages.end()) return it->second;
  }
  if (size <= 0 || size > kMaxPDFBytes || !assets_.HasAssetWhole(pdf)) return 0;
  auto bytes = PDFBytes(pdf);
  if (!bytes.ok()) return 0;
  auto doc = pagerender::OpenVector(*std::move(bytes));
  if (!doc.ok()) return 0;
  const int64_t pages = (*doc)->NumPages();
  base::MutexLock guard(pdf_.mu);
  pdf_.pages[pdf] = pages;
  return pages;
}

// Checks the opened size itself, before reading, so an oversized PDF is never loaded whatever the
// caller checked.
base::Result<std::string> ImportedDocs::PDFBytes(const vsync::AssetRef& pdf) {
  TAVRY_ASSIGN_OR_RETURN(AssetStore::OpenedAsset opened, assets_.OpenAsset(pdf));
  if (opened.size > kMaxPDFBytes) return ErrPDFNotHere;
  return ReadWholeAsset(opened);
}

// Fills in what can be learned and leaves the rest at its defaults, so an unknown PDF is no error.
// The whiteboard's page count comes first because it works without the PDF being held; the PDF is
// opened only when that count is 0.
reconcile::PDFDetails ImportedDocs::PDFDetails(std::string_view target) {
  reconcile::PDFDetails out;
  std::optional<vsync::AssetRef> pdf = AssetRefOf(target);
  if (!pdf) return out;
  if (auto manifest = cx_.docs->assets().AssetManifestOf(*pdf); manifest.ok())
    out.size = manifest->size;
  if (std::optional<DocSource> doc = DocumentFrom(*pdf)) {
    // Path and pages are set together: a whiteboard the index no longer has a path for gives
    // neither.
    if (std::optional<std::string> path = cx_.index.PathForID(doc->id)) {
      out.document = *std::move(path);
      out.pages = doc->pages;
    }
  }
  if (out.pages == 0) out.pages = PDFPagesHere(out.size, *pdf);
  out.thumb = pictures_.EmbedThumb(target);
  out.here = assets_.HasAssetWhole(*pdf);
  return out;
}

std::optional<std::string> ImportedDocs::DocumentFrom(std::string_view target) {
  std::optional<vsync::AssetRef> pdf = AssetRefOf(target);
  if (!pdf) return std::nullopt;
  std::optional<DocSource> doc = DocumentFrom(*pdf);
  if (!doc) return std::nullopt;
  // The map holds ids and the path is looked up at each call, so a moved whiteboard shows its new
  // path without the map being rebuilt.
  return cx_.index.PathForID(doc->id);
}

// Unlike PDFDetails, reports why there is no picture: not a reference, no manifest, too large or
// not held whole, unreadable, or without pages.
base::Result<std::string> ImportedDocs::PDFFirstPage(std::string_view target) {
  std::optional<vsync::AssetRef> pdf = AssetRefOf(target);
  if (!pdf)
    return base::Error::New(fmt::format("reconcile: {} is not a reference", base::Quote(target)));
  TAVRY_ASSIGN_OR_RETURN(vsync::AssetManifest manifest, cx_.docs->assets().AssetManifestOf(*pdf));
  if (manifest.size > kMaxPDFBytes || !assets_.HasAssetWhole(*pdf)) return ErrPDFNotHere;
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, PDFBytes(*pdf));
  TAVRY_ASSIGN_OR_RETURN(auto doc, pagerender::OpenVector(std::move(bytes)));
  // Has to come before page 0 is asked for, which an empty document does not have.
  if (doc->NumPages() == 0) return ErrPDFNoPages;
  TAVRY_ASSIGN_OR_RETURN(pagerender::VectorPage page,
                         doc->Page(base::Context{cx_.handlers.Token()}, 0));
  return pagerender::ExpandPicture(page.picture.bytes, 2);
}

}  // namespace tavry::reconcile
