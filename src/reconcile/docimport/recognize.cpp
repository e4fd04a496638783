/*
 * Finds the imported pages that are pictures of text, runs them through a recogniser and hands the
 * results to the vault note by note. RecognizePagesIn turns paths into note ids and runs
 * RecognizePages inside the vault's BackgroundWait. For a note, PagesToRead picks the candidates,
 * ReadPage builds a new text index for one page, and SetPageText attaches the finished ones.
 * ScansWaiting goes through the same selection without recognising. The page's "ocr" attribute and
 * the vault's OcrNotScans keep settled pages from being scanned again.
 */
#include "reconcile/docimport/recognize.h"

#include <fmt/format.h>

#include <memory>

#include "base/error_list.h"
#include "base/path.h"
#include "canvas/pages.h"
#include "canvas/tiles.h"
#include "notedoc/board.h"
#include "pageocr/scan.h"
#include "pdfrender/compact/compact.h"
#include "reconcile/docimport/import.h"
#include "reconcile/docimport/page_text.h"
#include "vault/assets.h"

namespace tavry::reconcile::docimport {

namespace {

// The shared pointer keeps the picture's string at one address while the vector moves its
// elements; a plain string member could move its bytes and leave the scan's view dangling.
struct PageToRead {
  canvas::Element el;
  pagerender::Index index;
  std::shared_ptr<const std::string> picture;  // the scan's image views into it
  pageocr::Page scan;
};

bool Held(const DocumentVault& vault, std::string_view ref) {
  return vault::ParseAssetRef(ref) && vault.HasAssetWhole(ref);
}

// The pages of a document whiteboard waiting to be read, cheapest tests first.
std::vector<PageToRead> PagesToRead(DocumentVault& vault, std::string_view id) {
  std::vector<PageToRead> out;
  base::Result<std::string> projection = vault.Projection(id);
  if (!projection.ok()) return out;
  base::Result<notedoc::Board> board = notedoc::ParseBoard(*projection);
  if (!board.ok() || board->header.kind != "document") return out;
  for (canvas::Element& el : canvas::SortPages(board->elements)) {
    if (!el.Get("ocr").empty()) continue;
    // The NUL keeps the attributes apart: "ab" with "c" and "a" with "bc" give different keys. A
    // page that gets another index or picture has a new key and is judged afresh.
    std::string key = std::string(el.Get("ix")) + '\0' + std::string(el.Get("tiles"));
    if (vault.OcrNotScans().Contains(key)) continue;
    std::vector<canvas::Tile> tiles = canvas::Tiles(el);
    // Skipped without a note in OcrNotScans, because a missing asset may still arrive; only a
    // failed Scan settles the matter.
    if (tiles.size() != 1 || !Held(vault, tiles[0].src) || !Held(vault, el.Get("ix"))) continue;
    std::optional<pagerender::Index> index = PageIndex(vault, el.Get("ix"));
    if (!index) continue;
    base::Result<std::string> picture = vault.StoredAsset(tiles[0].src);
    if (!picture.ok() || !picture->starts_with(pdfrender::compact::kCompactMagic)) continue;
    auto bytes = std::make_shared<const std::string>(std::move(*picture));
    base::Result<pageocr::Page> scan = pageocr::Scan(*bytes, *index);
    if (!scan.ok()) {
      vault.OcrNotScans().Add(std::move(key));
      continue;
    }
    out.push_back({std::move(el), std::move(*index), std::move(bytes), std::move(*scan)});
  }
  return out;
}

// Merges the recognised characters into the page's index and stores that as a new asset. The page
// itself is unchanged until SetPageText, which gets the index reference the reading started from
// and can so tell when the page has changed meanwhile.
base::Result<PageTextSet> ReadPage(DocumentVault& vault, const PageReader& reader,
                                   const PageToRead& page) {
  base::Result<std::vector<pageocr::Char>> read = page.scan.Recognize(*reader.model, reader.params);
  if (!read.ok()) return read.error();
  base::Result<std::string> bytes = pageocr::Merge(page.index, *read).MarshalBinary();
  if (!bytes.ok()) return bytes.error();
  base::Result<std::string> ref = ImportPageAsset(vault, *bytes, kPageTextMedia, kPageTextExt);
  if (!ref.ok()) return ref.error();
  return PageTextSet{page.el.id, std::string(page.el.Get("ix")), std::move(*ref), reader.name};
}

// The note's path when its pages may be read here.
std::optional<std::string> ReadablePath(const DocumentVault& vault, std::string_view id) {
  std::optional<std::string> path = vault.PathForID(id);
  if (!path || !std::string_view(*path).ends_with(".svg")) return std::nullopt;
  return path;
}

// A vault that no longer gives a lifetime counts as ended.
bool Ended(const DocumentVault& vault, const base::Context& ctx) {
  std::optional<base::Context> life = vault.Lifetime();
  return ctx.Done() || !life || life->Done();
}

PassOutcome RecognizePages(DocumentVault& vault, const base::Context& ctx,
                           const std::vector<std::string>& ids, int limit,
                           const std::function<bool()>& stop, const PageReader& reader) {
  OCRProgress progress;
  base::ErrorList errors;
  for (const std::string& id : ids) {
    if (Ended(vault, ctx)) break;
    std::optional<std::string> path = ReadablePath(vault, id);
    if (!path) continue;
    std::vector<PageToRead> pages = PagesToRead(vault, id);
    if (pages.empty() || !vault.MayWriteFolder(base::DirPath(*path))) continue;
    std::vector<PageTextSet> results;
    for (const PageToRead& page : pages) {
      // Leaves pages by counting them, not by returning, so results already read for this note
      // still reach SetPageText. With a limit of 4 and six pages, four are read and the last two
      // raise left to 2.
      if (Ended(vault, ctx) || (stop && stop()) || (limit > 0 && progress.done >= limit)) {
        ++progress.left;
        continue;
      }
      base::Result<PageTextSet> set = ReadPage(vault, reader, page);
      // A failed page counts as neither done nor left; it gets no "ocr" mark, so a later pass
      // takes it up again.
      if (!set.ok()) {
        errors.Add(
            base::Error::Wrap(fmt::format("{} page {}: ", *path, page.el.Get("pg")), set.error()));
        continue;
      }
      results.push_back(std::move(*set));
      ++progress.done;
    }
    if (base::Result<void> written = vault.SetPageText(results, id); !written.ok()) {
      errors.Add(*path, written.error());
    }
  }
  return {progress, errors.Joined()};
}

}  // namespace

PassOutcome RecognizePagesIn(DocumentVault& vault, const base::Context& ctx,
                             const std::vector<std::string>& paths, int limit,
                             const std::function<bool()>& stop, const PageReader& reader) {
  // Tested before the read-only case, so an unusable reader is reported for a read-only vault too.
  if (!reader.model || reader.name.empty()) {
    return {{}, base::Error::New("reconcile: RecognizePages needs a model and its name")};
  }
  if (vault.ReadOnly()) return {{}, {}};
  std::vector<std::string> ids;
  if (paths.empty()) {
    ids = vault.IDs();
  } else {
    for (const std::string& p : paths) {
      if (std::optional<std::string> id = vault.IDForPath(p)) ids.push_back(std::move(*id));
    }
  }
  PassOutcome out;
  // The lambda borrows this function's locals, which works because the pass runs on this thread
  // before BackgroundWait returns.
  if (!vault.BackgroundWait([&] { out = RecognizePages(vault, ctx, ids, limit, stop, reader); })) {
    return {{}, base::Error::New("reconcile: the vault is closing")};
  }
  return out;
}

int ScansWaiting(DocumentVault& vault, const base::Context& ctx) {
  if (vault.ReadOnly()) return 0;
  int waiting = 0;
  for (const std::string& id : vault.IDs()) {
    if (ctx.Done()) break;
    std::optional<std::string> path = ReadablePath(vault, id);
    if (!path) continue;
    std::vector<PageToRead> pages = PagesToRead(vault, id);
    if (!pages.empty() && vault.MayWriteFolder(base::DirPath(*path))) {
      waiting += static_cast<int>(pages.size());
    }
  }
  return waiting;
}

}  // namespace tavry::reconcile::docimport
