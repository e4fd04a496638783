// Reading an attachment of the vault's store whole into memory.
#ifndef TAVRY_TAVRY_ASSET_READ_H_
#define TAVRY_TAVRY_ASSET_READ_H_

#include <cstddef>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

inline const base::Error ErrAssetDamaged =
    base::Error::New("the attachment's stored bytes do not match its size");

// Exactly the asset's stated size in bytes: ErrAssetDamaged when the store holds fewer or more,
// the reader's error. REQUIRES: the caller has bounded `asset.size`.
base::Result<std::string> ReadWholeAsset(reconcile::Coordinator::OpenedAsset& asset);

}  // namespace tavry

#endif  // TAVRY_TAVRY_ASSET_READ_H_
