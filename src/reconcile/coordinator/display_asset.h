// An attachment in the form a web view can show: thumbnails as the JPEGs they are, page pictures
// expanded into self-contained SVG at a reduce level, everything else as stored.
#ifndef TAVRY_RECONCILE_COORDINATOR_DISPLAY_ASSET_H_
#define TAVRY_RECONCILE_COORDINATOR_DISPLAY_ASSET_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/page_cache.h"
#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

inline const base::Error ErrSameAtEveryLevel =
    base::Error::New("reconcile: the page is the same at every level");
// Page pictures, like PDFs, are drawn only up to 64 MiB: a larger one is no page this program
// stored, and expanding it would hold several times its size in memory.
inline constexpr int64_t kMaxPageBytes = int64_t{64} << 20;
inline const base::Error ErrPageTooLarge =
    base::Error::New("reconcile: the page picture is larger than 64 MiB");

// The bytes of a stored attachment, or of an expanded page shared with the page cache.
class DisplayReader {
 public:
  explicit DisplayReader(vsync::AssetReader stored) : stored_(std::move(stored)) {}
  explicit DisplayReader(PageSvg svg) : svg_(std::move(svg)) {}
  // Up to `size` bytes into `out`; 0 at the end. The stored reader's errors.
  base::Result<size_t> Read(uint8_t* out, size_t size);

 private:
  std::optional<vsync::AssetReader> stored_;
  PageSvg svg_;
  size_t at_ = 0;
};

struct DisplayAsset {
  DisplayReader reader;
  std::string media_type;
  int64_t size = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_DISPLAY_ASSET_H_
