// Naming attachments: the asset reference text a note names one by ("tavry-asset:", 64 lower-case
// hex digits, an optional extension), and recognising the attachment a file in the vault holds, by
// the page marker a page picture's file begins with or by the reference its own bytes would be
// stored under.
//
//   auto ref = AssetRefOf("tavry-asset:0123...ef.png");   // the 32 bytes; the extension ignored
//   std::string text = FormAssetRef(ref, "IMG_1.HEIC");   // "tavry-asset:0123...ef.HEIC"
//
// Thread safety: pure functions of their arguments and of the file's bytes; any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSET_FILES_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSET_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

// The media type of a page picture: a PDF page kept as an attachment.
inline constexpr std::string_view kPageMediaType = "application/vnd.tavry.pdfpage";
// The media type of a thumbnail: a JPEG made for a picture or a PDF.
inline constexpr std::string_view kThumbMediaType = "application/vnd.tavry.thumb";
// The media type of a page's text index.
inline constexpr std::string_view kPageTextMediaType = "application/vnd.tavry.pagetext";

// Pictures are read whole to be decoded; the decoders' pixel limits refuse larger ones anyway,
// and a manifest from elsewhere may claim gigabytes.
inline constexpr int64_t kMaxPictureRead = 256ll << 20;

// The first line of a page picture's file, without its line break.
std::string PageMarker(const vsync::AssetRef& ref);

// The reference a file's first 82 bytes name when they are a page marker; nothing for a shorter,
// unreadable or other file. With `root`, `rel` lies below it and is reached following no link
// (base/beneath_fs.h): a link there counts as unreadable.
std::optional<vsync::AssetRef> PageMarkerOf(const std::string& path);
std::optional<vsync::AssetRef> PageMarkerOf(const std::string& root, const std::string& rel);

// The reference the file's bytes would be stored under as an attachment of its extension's media
// type; nothing for an unknown extension or an unreadable file. `root` as for PageMarkerOf.
std::optional<vsync::AssetRef> AssetRefOfFile(const std::string& path);
std::optional<vsync::AssetRef> AssetRefOfFile(const std::string& root, const std::string& rel);

// The attachment the whole text names when it is an asset reference; nothing for anything else
// (upper-case digits, 63 or 65 of them, an extension past 8 letters or digits, blanks around it,
// other text before or after it). References that differ only in their extension name the same
// attachment.
std::optional<vsync::AssetRef> AssetRefOf(std::string_view text);

// The reference text for stored bytes under the file name `name`: the name's extension (from the
// last "." after the last "/") kept in its case when it is 1 to 8 ASCII letters or digits, else
// none ("scan.tar.gz" gives ".gz"; "README", "a." and "x.markdown1" give none).
std::string FormAssetRef(const vsync::AssetRef& ref, std::string_view name);

// The 32 bytes 64 hex digits spell (either case); nothing for any other text.
std::optional<vsync::AssetRef> AssetRefFromHex(std::string_view hex);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSET_FILES_H_
