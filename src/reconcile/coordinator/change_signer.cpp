#include "reconcile/coordinator/change_signer.h"

#include "base/crypto.h"

namespace tavry::reconcile {

std::optional<vsync::Attribution> ChangeSigner::AttributionFor(const vsync::NoteID& note) const {
  return vsync::Attribution{device_, user_, {}, false, provs_.Of(note)};
}

vsync::Signature ChangeSigner::Sign(base::ByteSpan message, const vsync::NoteID&) const {
  return base::Ed25519Sign(key_.priv.span(), message);
}

}  // namespace tavry::reconcile
