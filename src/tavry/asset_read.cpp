/*
 * Fills a buffer of the stated size by repeated reads, as one read may return less than asked,
 * then probes for a byte beyond it.
 */
#include "tavry/asset_read.h"

namespace tavry {

base::Result<std::string> ReadWholeAsset(reconcile::Coordinator::OpenedAsset& asset) {
  if (asset.size < 0) return ErrAssetDamaged;
  const auto size = static_cast<size_t>(asset.size);
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    TAVRY_ASSIGN_OR_RETURN(
        size_t n, asset.reader.Read(reinterpret_cast<uint8_t*>(bytes.data()) + got, size - got));
    if (n == 0) return ErrAssetDamaged;
    got += n;
  }
  // For a size of 3, a fourth stored byte makes `more` 1 and fails; an empty asset skips the loop
  // and meets just this probe.
  uint8_t extra = 0;
  TAVRY_ASSIGN_OR_RETURN(size_t more, asset.reader.Read(&extra, 1));
  if (more != 0) return ErrAssetDamaged;
  return bytes;
}

}  // namespace tavry
