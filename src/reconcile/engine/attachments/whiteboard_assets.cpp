// A whiteboard's file embeds turned into asset references, element by element.
#include <algorithm>

#include "canvas/tiles.h"
#include "notedoc/board.h"
#include "reconcile/engine/attachments/note_attachments.h"
#include "reconcile/engine/engine.h"
#include "vault/assets.h"

namespace tavry::reconcile {
namespace {

// The extension of a path from its last "." after the last "/", normalised and lower-cased, as a
// board names its pictures; "" without one.
std::string RefExtOf(std::string_view path) {
  // A dot in a folder name is no extension: "v1.2/plan" has its last dot before its last slash and
  // gives "", while "v1.2/plan.tar.gz" passes ".gz" on to be normalised.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext = vault::NormalizeRefExt(path.substr(dot));
  // std::tolower is undefined for negative values other than EOF, so the bytes go in as unsigned
  // char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

// A source that cannot be converted comes back exactly as given, so the caller finds a change by
// comparing the two. Asset references are returned as they are too, so converting a board again
// leaves its converted sources alone.
std::string NoteAttachments::ConvertedSource(const std::string& board, std::string_view src,
                                             const RefLookup& lookup) {
  if (src.empty() || vault::ParseAssetRef(src)) return std::string(src);
  const std::string path = vault::ResolveAssetRef(board, src);
  if (path.empty()) return std::string(src);
  auto ref = lookup(path);
  if (!ref) return std::string(src);
  return vault::FormatAssetRef(*ref, RefExtOf(path));
}

base::Result<bool> NoteAttachments::ConvertWhiteboardAssets(const std::string& rel,
                                                            const RefLookup& lookup) {
  // The lock stays held while lookup is called, so lookup must not call a method that takes it.
  base::MutexLock guard(mu());
  auto note = st_.deps.index->IDForPath(rel);
  if (!note) return ErrNoDocument;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(*note));
  // Taken before EnsureCanvas, so that a map it adds shows up as a change and goes into the same
  // commit as the new sources.
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  auto fail = [&](base::Error err) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu()) -> base::Error {
    engine_.EvictLocked(*note);
    return err;
  };
  if (auto ensured = engine_.EnsureCanvas(*doc); !ensured.ok()) {
    return fail(ensured.error());
  }
  auto board = notedoc::ReadCanvas(*doc);
  if (!board.ok()) return fail(board.error());
  std::vector<canvas::Op> ops;
  for (const canvas::Element& el : board->elements) {
    canvas::Op op;
    op.op = "set";
    op.id = el.id;
    if (el.kind == "page") {
      std::vector<canvas::Tile> tiles = canvas::Tiles(el);
      bool changed = false;
      for (canvas::Tile& tile : tiles) {
        std::string src = ConvertedSource(rel, tile.src, lookup);
        changed = changed || src != tile.src;
        tile.src = std::move(src);
      }
      if (!changed) continue;
      // The op carries the page's whole tile list, so one changed tile sends the unchanged ones
      // along with it.
      op.props["tiles"] = canvas::PackTiles(tiles);
    } else {
      const std::string_view src = el.Get("src");
      std::string converted = ConvertedSource(rel, src, lookup);
      if (converted == src) continue;
      op.props["src"] = std::move(converted);
    }
    ops.push_back(std::move(op));
  }
  // EnsureCanvas may have given the note its map: committed even when no source changed.
  const bool made_canvas = doc->Heads() != before;
  if (ops.empty() && !made_canvas) return false;
  if (!ops.empty()) {
    if (auto applied = notedoc::ApplyCanvasOps(*doc, ops); !applied.ok()) {
      return fail(applied.error());
    }
    // Runs after the ops and before CommitSince, so that what it changes in the document is
    // committed together with them.
    if (auto synced = engine_.SyncCanvas(*doc); !synced.ok()) {
      return fail(synced.error());
    }
  }
  if (auto committed = st_.deps.docs->CommitSince(*doc, vsync::ToHashes(before), *note);
      !committed.ok()) {
    return fail(committed.error());
  }
  engine_.ContentIsNowLocked(rel, *doc, *note);
  engine_.NotifyChange(rel, *note);
  if (auto written = engine_.writing().WriteDocLocked(rel, *doc, *note); !written.ok()) {
    engine_.EvictLocked(*note);
    return written.error();
  }
  // False also when only the canvas map was added, although that was committed and written.
  return !ops.empty();
}

}  // namespace tavry::reconcile
