// The signer of every change this vault commits: this device's key and identity, and the
// provenance the registry answers for the change's note. Membership heads are not signed in
// until the vault has a membership document to read them from.
//
// Thread safety: may be used from any thread; the registry must outlive the signer.
#ifndef TAVRY_RECONCILE_COORDINATOR_CHANGE_SIGNER_H_
#define TAVRY_RECONCILE_COORDINATOR_CHANGE_SIGNER_H_

#include "reconcile/coordinator/provenances.h"
#include "vident/identity.h"
#include "vsync/changes/change_authority.h"

namespace tavry::reconcile {

class ChangeSigner final : public vsync::Signer {
 public:
  ChangeSigner(const vsync::DeviceID& device, const vsync::UserID16& user, vident::DeviceKey key,
               const Provenances& provs)
      : device_(device), user_(user), key_(std::move(key)), provs_(provs) {}
  std::optional<vsync::Attribution> AttributionFor(const vsync::NoteID& note) const override;
  vsync::Signature Sign(base::ByteSpan message, const vsync::NoteID& note) const override;

 private:
  vsync::DeviceID device_;
  vsync::UserID16 user_;
  vident::DeviceKey key_;
  const Provenances& provs_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CHANGE_SIGNER_H_
