// Attachment references between a note's document and its file: "tavry-asset:" references in the
// document, paths relative to the note in the file, with the attachment written out as a file the
// first time a note that links it is written.
#include <sstream>
#include <streambuf>

#include "base/crypto.h"
#include "base/log.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/asset_map.h"
#include "reconcile/coordinator/media_types.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/engine/note_head.h"
#include "vault/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// An attachment read from the store as a stream. A failed read throws, which the stream turns
// into its bad state, so a copy that stops short is seen as failed rather than as a short file.
class AssetBuf : public std::streambuf {
 public:
  explicit AssetBuf(vsync::AssetReader& reader) : reader_(reader) {}

 protected:
  int_type underflow() override {
    auto n = reader_.Read(reinterpret_cast<uint8_t*>(buf_), sizeof buf_);
    if (!n.ok()) throw std::runtime_error(n.error().Text());
    if (*n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + *n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  vsync::AssetReader& reader_;
  char buf_[65536];
};

// The whole attachment, for a page whose picture is made from all of it; nothing when it is larger
// than its manifest said or cannot be read.
std::optional<std::string> ReadWhole(vsync::AssetReader& reader, int64_t size) {
  std::string out;
  if (size > 0) out.reserve(static_cast<size_t>(std::min<int64_t>(size, 64 << 20)));
  char buf[65536];
  for (;;) {
    auto n = reader.Read(reinterpret_cast<uint8_t*>(buf), sizeof buf);
    if (!n.ok()) return std::nullopt;
    if (*n == 0) return out;
    if (static_cast<int64_t>(out.size() + *n) > size) return std::nullopt;
    out.append(buf, *n);
  }
}

}  // namespace

std::string Engine::AssetFileName(std::string_view ref, std::string_view media_type) {
  return std::string(ref.substr(0, 12)) + ExtensionForType(media_type);
}

std::string Engine::BodyForFile(const std::string& rel, std::string_view head,
                                std::string_view body, const vsync::NoteID& note,
                                std::string_view like) const {
  return HeadForFile(rel, head, AssetsForFile(rel, body), note, KnownIds(), like);
}

OwnIds Engine::KnownIds() const {
  return [this](const vsync::NoteID& id) { return st_.deps.index->PathForID(id).has_value(); };
}

std::string Engine::AssetsForFile(const std::string& rel, std::string_view body) const {
  if (st_.deps.assets == nullptr || body.find(vault::kAssetRefPrefix) == std::string_view::npos) {
    return std::string(body);
  }
  return vault::RefsToPaths(body, rel, [&](const std::string& ref) { return PathForRef(ref); });
}

FileParts Engine::PartsFromFile(const std::string& rel, std::string_view bytes) const {
  FileParts parts = HeadFromFile(rel, bytes, KnownIds());
  if (st_.deps.assets != nullptr) {
    parts.body = vault::PathsToRefs(parts.body, rel,
                                    [&](const std::string& path) { return DigestForPath(path); });
  }
  return parts;
}

std::string Engine::BodyFromFile(const std::string& rel, std::string_view bytes) const {
  return PartsFromFile(rel, bytes).body;
}

std::optional<std::string> Engine::PathForRef(const std::string& ref) const {
  if (auto known = st_.deps.assets->PathFor(ref)) return known;
  if (!st_.plain_files) return std::nullopt;
  const std::optional<vsync::AssetRef> asset = AssetRefFromHex(ref);
  if (!asset || !st_.deps.docs->assets().HasAssetWhole(*asset)) return std::nullopt;
  auto opened = st_.deps.docs->assets().OpenAsset(*asset);
  if (!opened.ok()) return std::nullopt;
  auto written = WriteAssetFile(opened->first, opened->second, ref, *asset);
  if (!written) return std::nullopt;
  if (!written->ok()) {
    base::Logf("[assets] writing {} out to a file: {}", ref.substr(0, 8), written->error().Text());
    return std::nullopt;
  }
  st_.deps.assets->Record(**written, *asset);
  return **written;
}

std::optional<base::Result<std::string>> Engine::WriteAssetFile(
    vsync::AssetReader& reader, const vsync::AssetManifest& manifest, const std::string& ref,
    const vsync::AssetRef& asset) const {
  if (manifest.media_type != kPageMediaType) {
    AssetBuf buf(reader);
    std::istream in(&buf);
    return vault::WriteAssetInto(st_.deps.root, AssetFileName(ref, manifest.media_type), in);
  }
  auto svg = ExpandPage(reader, manifest.size, asset);
  if (!svg.ok()) {
    base::Logf("[assets] expanding page {} for its file: {}", ref.substr(0, 8), svg.error().Text());
    return std::nullopt;
  }
  std::istringstream in(PageMarker(asset) + "\n" + *svg);
  return vault::WriteAssetInto(st_.deps.root, ref.substr(0, 12) + ".svg", in);
}

base::Result<std::string> Engine::ExpandPage(vsync::AssetReader& reader, int64_t size,
                                             const vsync::AssetRef& ref) const {
  if (!expand_page) return base::Error::New("reconcile: no page renderer in this build");
  std::optional<std::string> bytes = ReadWhole(reader, size);
  if (!bytes) return base::Error::New("reconcile: the page could not be read whole");
  return expand_page(*bytes, ref);
}

std::optional<std::string> Engine::DigestForPath(const std::string& path) const {
  if (auto known = st_.deps.assets->DigestFor(path)) return known;
  if (st_.deps.assets->Dismissed(path)) return std::nullopt;
  const std::string& root = st_.deps.root;
  std::optional<vsync::AssetRef> ref = PageMarkerOf(root, path);
  if (!ref || !st_.deps.docs->assets().HasAssetWhole(*ref)) ref = AssetRefOfFile(root, path);
  if (ref && st_.deps.docs->assets().HasAssetWhole(*ref)) {
    st_.deps.assets->Record(path, *ref);
    return base::Hex(*ref);
  }
  st_.deps.assets->Dismiss(path);
  return std::nullopt;
}

}  // namespace tavry::reconcile
