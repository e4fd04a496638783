// Attachments opened for display. A page picture's stored bytes are read only when the cache or
// the reducibility memo misses, so a page shown again costs one lookup.
#include <fmt/format.h>

#include "pdfrender/renderer.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/display_asset.h"

namespace tavry::reconcile {

// Bytes of an expanded picture come from memory, and at_ counts those already handed out. Once it
// reaches the picture's size, n is 0, which tells the caller that the data has ended.
base::Result<size_t> DisplayReader::Read(uint8_t* out, size_t size) {
  if (stored_) return stored_->Read(out, size);
  const size_t n = std::min(size, svg_->size() - at_);
  std::copy_n(svg_->data() + at_, n, out);
  at_ += n;
  return n;
}

base::Result<DisplayAsset> AssetStore::OpenAssetForDisplay(int64_t reduce,
                                                           const vsync::AssetRef& ref) {
  TAVRY_ASSIGN_OR_RETURN(OpenedAsset opened, OpenAsset(ref));
  if (opened.media_type == kThumbMediaType) {
    return DisplayAsset{DisplayReader(std::move(opened.reader)), "image/jpeg", opened.size};
  }
  if (opened.media_type != kPageMediaType) {
    return DisplayAsset{DisplayReader(std::move(opened.reader)), std::move(opened.media_type),
                        opened.size};
  }
  // Keeps the outcome of the first read, an error included, so that the memo's question and the
  // expansion share it. ReadWholeAsset leaves the reader at its end, so it must not run twice.
  std::optional<base::Result<std::string>> read;
  auto page = [&]() -> base::Result<std::string_view> {
    if (!read) {
      // The size is checked first, so that an oversized picture is refused before memory for it is
      // taken.
      read = opened.size > kMaxPageBytes ? base::Result<std::string>(ErrPageTooLarge)
                                         : ReadWholeAsset(opened);
    }
    if (!read->ok()) return read->error();
    // The view points into `read` and is good only until this call returns.
    return std::string_view(**read);
  };
  // Out of range levels are clamped: -1 becomes 0 and 7 becomes 2.
  const int64_t level = std::clamp<int64_t>(reduce, 0, 2);
  if (level > 0) {
    TAVRY_ASSIGN_OR_RETURN(bool reducible, ProcessReducible().Get(ref, [&]() -> base::Result<bool> {
      TAVRY_ASSIGN_OR_RETURN(std::string_view bytes, page());
      return pdfrender::CompactReducible(bytes);
    }));
    if (!reducible) return ErrSameAtEveryLevel;
  }
  auto svg = ExpandedPage(page, ref, level);
  if (!svg.ok()) {
    return base::Error::Wrap(fmt::format("reconcile: expand page {}: ", vsync::ShortHex(ref)),
                             svg.error());
  }
  // Taken before the move below, which may leave svg without its picture.
  const auto size = static_cast<int64_t>((*svg)->size());
  return DisplayAsset{DisplayReader(*std::move(svg)), "image/svg+xml", size};
}

}  // namespace tavry::reconcile
