// The doctor's side of change authority over membership documents: the audit of stored bases
// that change authority refuses (they name another founder), the repair that sets them aside, and
// the repair of a home membership document naming another founder than the one this device was
// joined under, by fetching it again from the relay node.
//
//   AuditRefusedBases(report, store, ManifestIDs(ring.JoinedScopes()));
//   auto failed = RepairFounderMismatch(home_pin, vault, store);
//   Append(failed, RepairRefusedBases(store, refused_notes));
//
// Thread safety: on the doctor's task; the store's own locks order everything else.
#ifndef TAVRY_RECONCILE_AUTHORITY_MEMBERSHIP_REPAIRS_H_
#define TAVRY_RECONCILE_AUTHORITY_MEMBERSHIP_REPAIRS_H_

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "notedoc/manifest/values.h"
#include "reconcile/coordinator/vault_check.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

inline constexpr char kRefusedBase[] = "refused-base";

// What the founder repair needs of the open vault beyond the authority's context.
class RepairContext {
 public:
  virtual ~RepairContext() = default;
  // The relay node's address as the dialler takes it; empty when the vault names none.
  virtual std::string CloudDial() const = 0;
  // One round with the vault's home bucket, now.
  virtual base::Result<void> BucketRoundNow() = 0;
  // The membership cache reads the documents again.
  virtual void RefreshManifestCache() = 0;
  // The membership adopted again, as at vault open.
  virtual void AdoptMembershipNow() = 0;
  // The note's salvage folder.
  virtual std::string SalvageDirForCut(const vsync::NoteID& note) = 0;
};

// The home membership document first, then each held shared scope's.
std::vector<vsync::NoteID> ManifestIDs(const std::vector<vsync::ScopeID>& held);

// One "refused-base" finding per document with stored bases the store's authority refuses;
// documents whose bases cannot be listed are left out.
void AuditRefusedBases(VaultReport& report, vsync::DocStore& store,
                       const std::vector<vsync::NoteID>& manifests);

// Sets each note's refused bases aside into its salvage folder; a failure per note that could
// not be done, the next tried regardless.
std::vector<RepairFailure> RepairRefusedBases(vsync::DocStore& store,
                                              const std::vector<vsync::NoteID>& notes);

// Fetches the home membership document again from the node when a founder is pinned for the
// home scope (`pin`) and a node is named; puts the earlier copy back, with one failure, when the
// fetched one does not load or names another founder too. Nothing to do: no failure.
std::vector<RepairFailure> RepairFounderMismatch(const std::optional<notedoc::ByteString>& pin,
                                                 RepairContext& vault, vsync::DocStore& store);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_MEMBERSHIP_REPAIRS_H_
