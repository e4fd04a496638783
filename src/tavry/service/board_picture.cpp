#include "tavry/service/board_picture.h"

#include <algorithm>

#include "base/json_writer.h"
#include "canvas/bounds.h"
#include "canvas/picture.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/display_asset.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry {
namespace {

// The key changes with every change of the board: it names the heads of the board's document,
// which a hit reads without reading the board itself. Nothing for a board the store holds no
// heads of, which is drawn every time.
std::optional<std::string> CacheKey(reconcile::Coordinator& c, const vault::Transcluded& t) {
  std::optional<vsync::NoteID> note = c.notes().NoteIDForPath(t.rel_path);
  if (!note) return std::nullopt;
  std::optional<vsync::Heads> heads = c.history().NoteHeads(*note);
  if (!heads || heads->empty()) return std::nullopt;
  std::string key = t.rel_path;
  key.push_back('\0');
  key += t.fragment;
  key.push_back('\0');
  for (const vsync::Hash32& head : *heads) {
    key.append(reinterpret_cast<const char*>(head.data()), head.size());
  }
  return key;
}

// What one drawing learnt of its images.
struct Inlining {
  int level = 0;
  bool partial = false;
  bool trimmed = false;
  size_t inlined = 0;
};

// The image's data URL, or "" when it is left out. Only attachments held whole in this vault's
// store are inlined: any other source is missing, and nothing is fetched from outside.
std::string Inline(reconcile::Coordinator& c, std::string_view source, Inlining& in) {
  std::optional<vsync::AssetRef> ref = reconcile::AssetRefOf(source);
  if (!ref || !c.assets().HasAssetWhole(*ref)) {
    in.partial = true;
    return "";
  }
  auto opened = c.assets().OpenAssetForDisplay(in.level, *ref);
  // A page whose pictures do not shrink is inlined as it is.
  if (!opened.ok() && base::Is(opened.error(), reconcile::ErrSameAtEveryLevel)) {
    opened = c.assets().OpenAssetForDisplay(0, *ref);
  }
  if (!opened.ok() || opened->size < 0) {
    in.partial = true;
    return "";
  }
  const size_t size = static_cast<size_t>(opened->size);
  if (size > kPictureInlineBytes || size * 4 / 3 + in.inlined > kPictureInlineBytes) {
    in.trimmed = true;
    return "";
  }
  auto bytes = reconcile::ReadWholeAsset(*opened);
  if (!bytes.ok()) {
    in.partial = true;
    return "";
  }
  std::string url = "data:" + opened->media_type + ";base64,";
  base::AppendBase64(url,
                     std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  in.inlined += url.size();
  return url;
}

}  // namespace

int PictureReduce(const std::vector<canvas::Element>& elements, std::string_view fragment) {
  if (!fragment.empty()) return 0;
  const std::optional<canvas::Box> box = canvas::Bounds(elements);
  if (!box) return 0;
  double x = std::max(box->x1 - box->x0, 0.75 * (box->y1 - box->y0));
  int level = 0;
  while (x > 1200 && level < 2) {
    x /= 2;
    ++level;
  }
  return level;
}

vault::Transcluded BoardPicture(VaultRuntime& rt, vault::Transcluded t,
                                const reconcile::AssetFetcher::LandedFn& landed) {
  std::shared_ptr<reconcile::Coordinator> c = rt.Coordinator();
  if (c == nullptr) return t;
  // The heads are read before the board: a board that moved on meanwhile is filed under the
  // older heads, which no later call asks for, never an older board under newer heads.
  const std::optional<std::string> key = CacheKey(*c, t);
  if (key) {
    if (std::optional<CachedPicture> hit = rt.Pictures().Get(*key)) {
      t.picture = std::move(hit->svg);
      t.trimmed = hit->trimmed;
      return t;
    }
  }
  auto board = c->notes().NoteBoard(t.rel_path);
  if (!board.ok()) {
    if (rt.v->embeds().SealedHere(t.rel_path)) t.no_access = true;
    return t;
  }
  Inlining in{.level = PictureReduce(board->elements, t.fragment)};
  std::optional<std::string> svg = canvas::Picture(
      board->elements, t.fragment, [&](std::string_view source) { return Inline(*c, source, in); },
      board->header);
  if (!svg) {
    t.dangling = true;
    return t;
  }
  t.picture = *std::move(svg);
  t.partial = in.partial;
  t.trimmed = in.trimmed;
  // A picture still missing images is not kept: the page asks again as each one lands.
  if (in.partial) {
    c->fetching().FetchOpenedNoteAssets(t.rel_path, landed);
  } else if (key) {
    rt.Pictures().Put(*key, t.picture, t.trimmed);
  }
  return t;
}

}  // namespace tavry
