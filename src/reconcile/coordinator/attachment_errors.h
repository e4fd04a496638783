// Refusals of the coordinator's attachment work, compared by identity.
#ifndef TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_ERRORS_H_
#define TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_ERRORS_H_

#include "base/error.h"

namespace tavry::reconcile {

inline const base::Error ErrVaultClosing = base::Error::New("reconcile: the vault is closing");
inline const base::Error ErrThumbTooLarge =
    base::Error::New("reconcile: a thumbnail came out larger than rides a round");
// Bytes handed in as a picture that neither the picture held here nor its manifest vouches for.
inline const base::Error ErrNotThePicture =
    base::Error::New("reconcile: the bytes given are not the embed's picture");
inline const base::Error ErrAssetTooLargeToRead =
    base::Error::New("reconcile: the attachment is too large to read whole");

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ATTACHMENT_ERRORS_H_
