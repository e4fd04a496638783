/*
 * Finds the asset reference that a piece of text or a file stands for, and writes references back
 * out as links and page markers. A file gives one in two ways: read from a marker at its very
 * start, or worked out from its content and media type. Whatever can't be read or parsed yields no
 * reference, without saying why.
 */
#include "reconcile/coordinator/asset_files.h"

#include <fstream>

#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/sha256.h"
#include "reconcile/coordinator/media_types.h"
#include "vault/assets.h"

namespace tavry::reconcile {
namespace {

constexpr std::string_view kPageMarkerStart = "<!--tavry-page:";
constexpr std::string_view kPageMarkerEnd = "-->";
// 15 characters of opening, 64 hex digits and 3 of closing make 82.
constexpr size_t kPageMarkerSize = kPageMarkerStart.size() + 64 + kPageMarkerEnd.size();

}  // namespace

std::optional<vsync::AssetRef> AssetRefFromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  auto bytes = base::FromHex(hex);
  // The copy below trusts this length, as it writes into a fixed-size reference.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  vsync::AssetRef ref;
  std::copy(bytes->begin(), bytes->end(), ref.begin());
  return ref;
}

std::optional<vsync::AssetRef> AssetRefOf(std::string_view text) {
  auto hex = vault::ParseAssetRef(text);
  if (!hex) return std::nullopt;
  return AssetRefFromHex(*hex);
}

std::string FormAssetRef(const vsync::AssetRef& ref, std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot counts only after the last slash: "img/pic.png" gives ".png", but "v1.2/pic" has no
  // extension.
  const bool has_ext =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  return vault::FormatAssetRef(base::Hex(ref), has_ext ? name.substr(dot) : "");
}

std::string PageMarker(const vsync::AssetRef& ref) {
  return std::string(kPageMarkerStart) + base::Hex(ref) + std::string(kPageMarkerEnd);
}

namespace {

std::optional<vsync::AssetRef> PageMarkerIn(std::istream& in) {
  std::string head(kPageMarkerSize, '\0');
  // Fewer than 82 bytes means no marker. A stream that failed to open fails this read too, so the
  // caller with a plain path needs no check of its own.
  if (!in.read(head.data(), std::streamsize(head.size()))) return std::nullopt;
  if (!head.starts_with(kPageMarkerStart) || !head.ends_with(kPageMarkerEnd)) return std::nullopt;
  return AssetRefFromHex(std::string_view(head).substr(kPageMarkerStart.size(), 64));
}

std::optional<vsync::AssetRef> AssetRefIn(std::istream& in, const std::string& name) {
  std::string media = MediaTypeOf(name);
  if (media.empty()) return std::nullopt;
  auto manifest = vsync::AssetManifestFrom(in, media);
  if (!manifest.ok()) return std::nullopt;
  auto encoded = vsync::EncodeAssetManifest(*manifest);
  if (!encoded.ok()) return std::nullopt;
  // The reference is the hash of the encoded manifest, not of the file's bytes, and the manifest
  // is made with the media type, so the name's type matters as well as the content.
  return base::Sha256Of(*encoded);
}

}  // namespace

std::optional<vsync::AssetRef> PageMarkerOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return PageMarkerIn(in);
}

std::optional<vsync::AssetRef> PageMarkerOf(const std::string& root, const std::string& rel) {
  auto in = base::OpenStreamBeneath(root, rel);
  if (!in.ok()) return std::nullopt;
  return PageMarkerIn(**in);
}

std::optional<vsync::AssetRef> AssetRefOfFile(const std::string& path) {
  // Asked before opening, so a file of no known media type is never opened.
  if (MediaTypeOf(path).empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return AssetRefIn(in, path);
}

std::optional<vsync::AssetRef> AssetRefOfFile(const std::string& root, const std::string& rel) {
  if (MediaTypeOf(rel).empty()) return std::nullopt;
  auto in = base::OpenStreamBeneath(root, rel);
  if (!in.ok()) return std::nullopt;
  return AssetRefIn(**in, rel);
}

}  // namespace tavry::reconcile
