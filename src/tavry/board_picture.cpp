#include "tavry/board_picture.h"

#include "base/json_writer.h"
#include "base/sha256.h"
#include "canvas/binary.h"
#include "canvas/picture.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {
namespace {

// The key changes with every change of the board: its binary form is hashed into it.
std::string CacheKey(const vault::Transcluded& t, const notedoc::Board& board) {
  std::string bytes;
  canvas::AppendBinary(bytes, board.elements, board.header);
  const base::Sha256Digest digest =
      base::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::string key = t.rel_path;
  key.push_back('\0');
  key += t.fragment;
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return key;
}

// What one drawing learnt of its images.
struct Inlining {
  bool partial = false;
  bool trimmed = false;
  size_t inlined = 0;
};

// The image's data URL, or "" when it is left out. Only attachments held whole in this vault's
// store are inlined: any other source is missing, and nothing is fetched from outside.
std::string Inline(reconcile::Coordinator& c, std::string_view source, Inlining& in) {
  std::optional<vsync::AssetRef> ref = reconcile::AssetRefOf(source);
  if (!ref || !c.HasAssetWhole(*ref)) {
    in.partial = true;
    return "";
  }
  auto opened = c.OpenAsset(*ref);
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

vault::Transcluded BoardPicture(VaultRuntime& rt, vault::Transcluded t) {
  std::shared_ptr<reconcile::Coordinator> c = rt.Coordinator();
  if (c == nullptr) return t;
  auto board = c->NoteBoard(t.rel_path);
  if (!board.ok()) {
    if (rt.v->SealedHere(t.rel_path)) t.no_access = true;
    return t;
  }
  const std::string key = CacheKey(t, *board);
  if (std::optional<CachedPicture> hit = rt.Pictures().Get(key)) {
    t.picture = std::move(hit->svg);
    t.trimmed = hit->trimmed;
    return t;
  }
  Inlining in;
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
  // A picture still missing images is drawn again once they are here.
  if (!in.partial) rt.Pictures().Put(key, t.picture, t.trimmed);
  return t;
}

}  // namespace tavry
