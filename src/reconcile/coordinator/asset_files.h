// Recognising the attachment a file in the vault holds: by the page marker a page picture's file
// begins with, or by the reference its own bytes would be stored under.
//
// Thread safety: pure functions of the file's bytes; any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSET_FILES_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSET_FILES_H_

#include <optional>
#include <string>
#include <string_view>

#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

// The media type of a page picture: a PDF page kept as an attachment.
inline constexpr std::string_view kPageMediaType = "application/vnd.tavry.pdfpage";

// The first line of a page picture's file, without its line break.
std::string PageMarker(const vsync::AssetRef& ref);

// The reference a file's first 82 bytes name when they are a page marker; nothing for a shorter,
// unreadable or other file.
std::optional<vsync::AssetRef> PageMarkerOf(const std::string& path);

// The reference the file's bytes would be stored under as an attachment of its extension's media
// type; nothing for an unknown extension or an unreadable file.
std::optional<vsync::AssetRef> AssetRefOfFile(const std::string& path);

// The 32 bytes 64 hex digits spell (either case); nothing for any other text.
std::optional<vsync::AssetRef> AssetRefFromHex(std::string_view hex);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSET_FILES_H_
