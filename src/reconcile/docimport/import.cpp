/*
 * Turns the bytes of a PDF into a whiteboard note in two stages. Preparation checks the request,
 * opens the document and creates the empty note; conversion then stores the pages' attachments and
 * adds elements that name them. The note exists before the first page is converted, so an import
 * whose pages fail still returns a path. Page errors are gathered and joined at the end, while a
 * preparation error ends the import. The direct and the background import share both stages and
 * differ in the thread that runs the second.
 */
#include "reconcile/docimport/import.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/crypto.h"
#include "base/error_list.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/worker_pool.h"
#include "canvas/pages.h"
#include "failure/failure.h"
#include "pagerender/index.h"
#include "pagerender/pagerender.h"
#include "pagerender/title.h"
#include "vault/assets.h"

namespace tavry::reconcile::docimport {

namespace {

// The first pages reach the board one by one, later ones in batches of this many.
constexpr int kOneByOne = 3;
constexpr size_t kBatch = 16;

struct Prepared {
  std::unique_ptr<pagerender::VectorDoc> vec;
  std::string rel;
  std::string id;
};

// Moves the file's bytes out of `req` into the document: a long book is held once, not twice.
base::Result<Prepared> Prepare(DocumentVault& vault, DocumentImport& req) {
  // These checks come before the document is opened and the note is created, so a refused request
  // leaves nothing in the vault.
  if (req.pdf.empty()) return base::Error::New("reconcile: no document to import");
  if (req.source.empty()) {
    return base::Error::New("reconcile: a document import needs to say where it came from");
  }
  if (!req.plan) return base::Error::New("reconcile: a document import needs a plan");
  // std::exchange leaves req.pdf empty, so the request that is later moved into the background
  // task no longer carries the file.
  base::Result<std::unique_ptr<pagerender::VectorDoc>> vec =
      pagerender::OpenVector(std::exchange(req.pdf, {}));
  if (!vec.ok()) return failure::Wrap("document.unreadable", vec.error());
  if ((*vec)->NumPages() == 0) {
    return failure::New("document.no-pages", "reconcile: the document has no pages");
  }
  // A title that cannot be read counts as an empty one and does not fail the import.
  base::Result<std::string> meta = (*vec)->MetaTitle();
  const std::string title = pagerender::TitleFor(meta.ok() ? *meta : "", req.file_name);
  TAVRY_ASSIGN_OR_RETURN(std::string path, CreatePlanned(vault, req.plan(title, req.source)));
  std::optional<std::string> id = vault.IDForPath(path);
  if (!id) {
    return base::Error::New("reconcile: " + path + " was created but the index does not know it");
  }
  return Prepared{std::move(*vec), std::move(path), std::move(*id)};
}

struct StoredPage {
  std::string picture;  // attachment references
  std::string index;
  uint8_t rung = 0;
};

// Stores the page's picture and text index (page number n, width w and height h).
base::Result<StoredPage> StorePage(DocumentVault& vault, int n, const pagerender::VectorPage& page,
                                   double w, double h) {
  if (!page.complete) {
    base::Logf("[docimport] page {}: drawn without [{}]", n, fmt::join(page.missing, " "));
  }
  StoredPage out;
  out.rung = page.picture.rung;
  base::Result<std::string> picture =
      ImportPageAsset(vault, page.picture.bytes, page.picture.media, kPictureExt);
  if (!picture.ok()) {
    return base::Error::Wrap(fmt::format("reconcile: store page {}: ", n), picture.error());
  }
  out.picture = std::move(*picture);
  // boxes gets one entry a character while text grows by one to four UTF-8 bytes, so box i belongs
  // to the i-th character, not to byte i.
  pagerender::Index ix{.box = {w, h}, .text = {}, .boxes = {}};
  ix.boxes.reserve(page.chars.size());
  for (const pagerender::Char& c : page.chars) {
    base::AppendRune(ix.text, static_cast<char32_t>(c.rune));
    ix.boxes.push_back(c.box);
  }
  base::Result<std::string> bytes = ix.MarshalBinary();
  if (!bytes.ok()) return bytes.error();
  base::Result<std::string> index = ImportPageAsset(vault, *bytes, kPageTextMedia, kPageTextExt);
  if (!index.ok()) {
    return base::Error::Wrap(fmt::format("reconcile: store the text of page {}: ", n),
                             index.error());
  }
  out.index = std::move(*index);
  return out;
}

canvas::Element PageElement(int n, const StoredPage& s, std::string z, double y, double w,
                            double h) {
  canvas::Element e = canvas::NewPage(canvas::NewID(), n, s.picture, s.index, s.rung, 0, y, w, h);
  e.z = std::move(z);
  return e;
}

// The top of every page: the heights before it, each with the gap.
std::vector<double> Tops(const std::vector<double>& heights) {
  // Heights 500, 500 and 500 give 0, 524 and 1048; the gap after the last page is added to y but
  // not used.
  std::vector<double> tops;
  double y = 0;
  for (double h : heights) {
    tops.push_back(y);
    y += h + kPageGap;
  }
  return tops;
}

// A refused batch becomes one error and is dropped; pending is cleared either way, so the next
// batch does not send the same pages again.
void AddBatch(DocumentVault& vault, const std::string& id, std::vector<canvas::Element>& pending,
              base::ErrorList& errors) {
  if (pending.empty()) return;
  if (base::Result<void> added = vault.AddPages(pending, id); !added.ok()) {
    errors.Add(base::Error::Wrap(fmt::format("reconcile: add {} page(s): ", pending.size()),
                                 added.error()));
  }
  pending.clear();
}

base::Result<void> PdfRoad(DocumentVault& vault, const Prepared& p, const DocumentImport& req) {
  const std::vector<pagerender::PageBox>& boxes = p.vec->Boxes();
  const int n = p.vec->NumPages();
  // Keys and tops are fixed for all n pages up front, so a page that fails leaves a hole and the
  // pages after it keep their places.
  const std::vector<std::string> keys = canvas::PagesBelow({}, n);
  std::vector<double> heights;
  for (const pagerender::PageBox& b : boxes) heights.push_back(b.height);
  const std::vector<double> tops = Tops(heights);
  const base::Context ctx = vault.Lifetime().value_or(base::Context{});

  base::ErrorList errors;
  std::vector<canvas::Element> pending;
  // The callback changes pending and errors without a lock; it relies on being called for one page
  // at a time, in page order.
  p.vec->InOrder(ctx, DocImportWorkers(), [&](int i, pagerender::Converted c) {
    if (c.err) {
      errors.Add(*c.err);
    } else if (base::Result<StoredPage> s =
                   StorePage(vault, i + 1, c.page, boxes[i].width, boxes[i].height);
               s.ok()) {
      pending.push_back(PageElement(i + 1, *s, keys[i], tops[i], boxes[i].width, boxes[i].height));
    } else {
      errors.Add(s.error());
    }
    // i counts from 0. Of 20 good pages, i = 0, 1 and 2 are sent singly, i = 18 brings pending to
    // 16 and sends pages 4 to 19, and the call after the loop sends page 20.
    if (i < kOneByOne || pending.size() >= kBatch) AddBatch(vault, p.id, pending, errors);
    if (req.progress) req.progress(i + 1, n);
    return true;
  });
  AddBatch(vault, p.id, pending, errors);
  return errors.Joined();
}

// Captured pages are cut to their content before their tops are known, so every page is
// converted and stored first; only the small elements wait for the end.
base::Result<void> CapturedRoad(DocumentVault& vault, const Prepared& p,
                                const DocumentImport& req) {
  const int n = p.vec->NumPages();
  const base::Context ctx = vault.Lifetime().value_or(base::Context{});
  base::ErrorList errors;
  std::vector<double> widths, heights;
  std::vector<std::optional<StoredPage>> stored(n);
  for (int i = 0; i < n; ++i) {
    // The uncut size goes in first, so a page that cannot be converted still keeps a band of its
    // full height; a page that was cut but not stored keeps a band of the cut height.
    widths.push_back(p.vec->Boxes()[i].width);
    heights.push_back(p.vec->Boxes()[i].height);
    base::Result<pagerender::CapturedPage> c = p.vec->PageCaptured(ctx, i);
    if (!c.ok()) {
      errors.Add(c.error());
      continue;
    }
    widths[i] = c->width;
    heights[i] = c->height;
    base::Result<StoredPage> s = StorePage(vault, i + 1, c->page, c->width, c->height);
    if (!s.ok()) {
      errors.Add(s.error());
      continue;
    }
    stored[i] = std::move(*s);
    if (req.progress) req.progress(i + 1, n);
  }
  const std::vector<double> tops = Tops(heights);
  const std::vector<std::string> keys = canvas::PagesBelow({}, n);
  std::vector<canvas::Element> pages;
  for (int i = 0; i < n; ++i) {
    if (stored[i])
      pages.push_back(PageElement(i + 1, *stored[i], keys[i], tops[i], widths[i], heights[i]));
  }
  AddBatch(vault, p.id, pages, errors);
  return errors.Joined();
}

base::Result<void> ConvertAll(DocumentVault& vault, const Prepared& p, const DocumentImport& req) {
  base::Result<void> r = req.captured ? CapturedRoad(vault, p, req) : PdfRoad(vault, p, req);
  // The snapshot is asked for even after page errors, since other pages may have been placed.
  vault.SnapshotSoon(p.id);
  return r;
}

}  // namespace

base::Result<std::string> CreatePlanned(DocumentVault& vault, const NotePlan& plan) {
  // Only a dot after the last slash starts an extension. "Imports/Plan.svg" splits into
  // "Imports/Plan" and ".svg"; in "Imports/v1.2/Plan" the dot at 10 is before the slash at 12, so
  // the extension is empty.
  const size_t slash = plan.path.rfind('/');
  const size_t dot = plan.path.rfind('.');
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? dot
                         : plan.path.size();
  const std::string_view stem = std::string_view(plan.path).substr(0, cut);
  const std::string_view ext = std::string_view(plan.path).substr(cut);
  std::string path = plan.path;
  // n is the number for the next try: the first pass uses the planned path itself, the second
  // "Imports/Plan 2.svg". Each name is built from stem, so numbers do not pile up.
  for (int n = 2; n <= kMaxNumbered; ++n) {
    base::Result<void> made = vault.CreateNoteWithHead(path, "", plan.text);
    if (made.ok()) return path;
    // Only a taken name leads to another try; a refusal such as that of a read-only copy would
    // meet the next name too.
    if (!base::Is(made.error(), base::ErrExist)) {
      return base::Error::Wrap("reconcile: create " + path + ": ", made.error());
    }
    path = fmt::format("{} {}{}", stem, n, ext);
  }
  return base::Error::New("reconcile: no free name beside " + plan.path);
}

int DocImportWorkers() { return static_cast<int>(std::clamp<size_t>(base::Processors(), 1, 4)); }

base::Result<std::string> ImportPageAsset(DocumentVault& vault, std::string_view bytes,
                                          std::string_view media, std::string_view ext) {
  base::Result<std::array<uint8_t, 32>> address = vault.ImportAsset(bytes, media);
  if (!address.ok()) return address.error();
  return std::string(vault::kAssetRefPrefix) + base::Hex(*address) + vault::NormalizeRefExt(ext);
}

ImportOutcome ImportDocument(DocumentVault& vault, DocumentImport req) {
  base::Result<Prepared> p = Prepare(vault, req);
  if (!p.ok()) return {"", p.error()};
  return {p->rel, ConvertAll(vault, *p, req)};
}

ImportOutcome ImportDocumentInBackground(DocumentVault& vault, DocumentImport req) {
  const base::Error closing =
      failure::New("document.vault-closing", "reconcile: the vault is closing");
  // Checked before Prepare, so that a vault already closing gets no new note.
  std::optional<base::Context> life = vault.Lifetime();
  if (!life || life->Done()) return {"", closing};
  base::Result<Prepared> p = Prepare(vault, req);
  if (!p.ok()) return {"", p.error()};
  std::string rel = p->rel;
  // std::function needs a callable that can be copied, and Prepared holds a unique_ptr; the shared
  // pointers make the lambda copyable.
  auto prepared = std::make_shared<Prepared>(std::move(*p));
  auto request = std::make_shared<DocumentImport>(std::move(req));
  vault.Background([&vault, prepared, request] {
    base::Result<void> r = ConvertAll(vault, *prepared, *request);
    if (request->done) request->done(r);
  });
  // The empty error speaks for the preparation alone; page errors reach only `done`.
  return {rel, {}};
}

}  // namespace tavry::reconcile::docimport
