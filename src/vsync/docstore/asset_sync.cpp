// Attachments as sync sees them: finding an asset id's reference, what is held whole, what waits
// to be sent, letting pieces go once the node has them, and which keys a round fetches.
#include <fmt/format.h>

#include "vsync/docstore/asset_chunks.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kPageText = "application/vnd.tavry.pagetext";
constexpr std::string_view kThumb = "application/vnd.tavry.thumb";
constexpr std::string_view kPdfPage = "application/vnd.tavry.pdfpage";
constexpr int64_t kThumbWhole = 65536;
constexpr int64_t kPictureWhole = int64_t{16} << 20;

}  // namespace

std::optional<AssetRef> AssetChunks::AssetAt(const NoteID& id) {
  auto listed = s_.blobs.List(id);
  if (!listed.ok()) return std::nullopt;
  auto key = AssetIn(*listed, id);
  if (!key) return std::nullopt;
  return key->hash;
}

base::Result<std::vector<HeldAsset>> AssetChunks::HeldAssets() {
  TAVRY_ASSIGN_OR_RETURN(std::vector<NoteID> notes, s_.blobs.ListNotes());
  std::vector<HeldAsset> out;
  for (const NoteID& id : notes) {
    auto ref = AssetAt(id);
    if (!ref) continue;
    auto manifest = AssetManifestOf(*ref);
    if (!manifest.ok() || !HasAssetWhole(*ref)) continue;
    out.push_back({*ref, std::move(manifest->media_type), manifest->size});
  }
  return out;
}

bool AssetChunks::AssetUnsent(const AssetRef& ref) { return s_.unsent.UnsentIn(AssetIDOf(ref)); }

base::Result<void> AssetChunks::ResendAsset(const AssetRef& ref) {
  const NoteID id = AssetIDOf(ref);
  TAVRY_ASSIGN_OR_RETURN(std::vector<ChunkKey> listed, s_.blobs.List(id));
  const ChunkKey manifest = ManifestKeyOf(ref);
  // The manifest last, so that a node never names an attachment before it holds its pieces.
  std::vector<ChunkKey> keys;
  bool has_manifest = false;
  for (const ChunkKey& k : listed) {
    if (k.hash == manifest.hash) {
      has_manifest = true;
    } else {
      keys.push_back(k);
    }
  }
  if (has_manifest) keys.push_back(manifest);
  s_.unsent.RecordUnsent(keys);
  return base::Ok();
}

base::Result<void> AssetChunks::EvictAssetPieces(const AssetRef& ref) {
  if (AssetUnsent(ref)) {
    return base::Error::New(
        fmt::format("vsync: asset {} has not reached the node yet", ShortHex(ref)));
  }
  TAVRY_ASSIGN_OR_RETURN(AssetManifest manifest, AssetManifestOf(ref));
  const NoteID id = AssetIDOf(ref);
  // One rewrite of the pack for all of them; the manifest stays, so the attachment stays known
  // and can be fetched again.
  TAVRY_RETURN_IF_ERROR(
      s_.blobs.DeleteMany(id, std::set<Hash32>(manifest.pieces.begin(), manifest.pieces.end())));
  s_.touched(id);
  return base::Ok();
}

bool AssetChunks::WantAssetWhole(const AssetRef& ref) {
  auto manifest = AssetManifestOf(ref);
  if (!manifest.ok()) return false;
  const std::string& type = manifest->media_type;
  if (type == kPageText) return true;
  if (type == kThumb) return manifest->size <= kThumbWhole;
  if (type == kPdfPage || type.starts_with("image/")) {
    return AttachmentsAlways() && manifest->size <= kPictureWhole;
  }
  return false;
}

std::optional<ChunkFilter> AssetChunks::AssetFilter(const std::vector<ChunkKey>& listed,
                                                    const ChunkFetch& fetch, const NoteID& id) {
  std::optional<AssetRef> ref;
  if (auto key = AssetIn(listed, id)) {
    ref = key->hash;
  } else {
    ref = AssetAt(id);
  }
  if (!ref) return std::nullopt;
  const ChunkKey manifest = ManifestKeyOf(*ref);
  auto held = s_.blobs.Has(manifest);
  if ((!held.ok() || !*held) && fetch) {
    // What the peer answers is ingested like any arriving chunk, and checked the same way.
    if (auto bytes = fetch(manifest); bytes.ok()) (void)s_.docs.ingest().Ingest(*bytes, manifest);
  }
  if (WantAssetWhole(*ref)) return ChunkFilter([](const ChunkKey&) { return true; });
  return ChunkFilter([manifest](const ChunkKey& k) { return k == manifest; });
}

}  // namespace tavry::vsync
