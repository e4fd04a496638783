// The errors the host and the page's methods answer with when a vault, or what it needs, is not
// there, each text written once. The page shows them as they are. Those of the operations layer
// itself ("no vault is open", "this vault is still being opened...") are app's kNoVaultOpen and
// kStillOpening.
#ifndef TAVRY_TAVRY_HOST_ERRORS_H_
#define TAVRY_TAVRY_HOST_ERRORS_H_

#include "base/error.h"

namespace tavry {

// The call's vault has no coordinator: it runs without one, or has not opened it yet.
inline constexpr char kSyncNotAvailable[] = "device sync is not available";
inline const base::Error ErrNoDeviceSync = base::Error::New(kSyncNotAvailable);

// The method needs the vault's coordinator, which has not opened yet.
inline const base::Error ErrNotReady = base::Error::New("the vault is not ready yet");

// A text the page gave as a vault id does not read as one.
inline constexpr char kNotVaultId[] = "not a vault id";

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ERRORS_H_
