// Recording a rotation in the membership document, and rotating the vault master: the switch to
// the new ring, the end of a rotation a stop cut short, and the final drop of the retiring master.
#include <fmt/format.h>

#include "base/log.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_write.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "syncround/vault_round.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"

namespace tavry::keygen {
namespace {

inline constexpr char kMasterRound[] = "the new master's bucket";

}  // namespace

// The wrap, the raised generation and the bucket admin go into one EditStatements call, and an
// error from one ends the edit before the next. With `new_master` null the bucket admin is left
// alone.
base::Result<void> HomeKeys::RecordRotation(const notedoc::ScopeKeyWrap& wrap,
                                            const vsync::Keyring* new_master) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  const std::string home = base::Hex(vault_.VaultId());
  const std::shared_ptr<const membership::VaultIdentity> identity = rights->Identity();
  std::optional<vsync::AdminKeyPair> admin;
  // Binding the buckets needs the user's signing key as well as the master, so without an identity
  // `admin` stays empty and the step below is skipped.
  if (new_master != nullptr && new_master->HasMaster() && identity) {
    if (std::optional<base::Key32> master = new_master->Master()) {
      admin = vsync::AdminKeyFrom(*master);
    }
  }
  base::Result<bool> edited =
      rights->EditStatements(std::nullopt, [&](crdt::Doc& d) -> base::Result<bool> {
        bool changed = false;
        // An empty `to` means the wrap is sealed to nobody, so none is stored, but the generation
        // is still raised.
        if (!wrap.to.empty()) {
          TAVRY_ASSIGN_OR_RETURN(
              changed, notedoc::PutScopeKeyWrap(d, wrap.gen, wrap.rotation, wrap.by, wrap.at,
                                                wrap.sig, wrap.to));
        }
        TAVRY_ASSIGN_OR_RETURN(bool raised, notedoc::SetKeyGen(d, wrap.gen));
        bool bound = false;
        // A home whose buckets are bound to an admin key gets the new master's from here on.
        if (admin && notedoc::LatestBucketAdmin(d, home)) {
          TAVRY_ASSIGN_OR_RETURN(
              bound, notedoc::SetBucketAdmin(d, home, admin->pub, wrap.gen, identity->user.id.Hex(),
                                             identity->user.sign_priv.span()));
        }
        return changed || raised || bound;
      });
  if (!edited.ok()) {
    return base::Error::Wrap("the rotated key could not be sealed to the vault's members: ",
                             edited.error());
  }
  return base::Ok();
}

// Whatever can refuse the rotation runs before the first write. Then the order is keyring file,
// membership document, ring in memory, store: an error up to the document edit is undone, while a
// later one leaves the new master in force.
base::Result<void> HomeKeys::RotateMaster(const MasterRotation& rotate) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, docs.Load(vsync::kHomeManifestID));
  TAVRY_RETURN_IF_ERROR(MayRotateHome(doc));
  // The old ring is kept for the whole call: it is the source for undoing the file write and for
  // reaching devices still on the previous generation.
  const vsync::KeyringPtr old = vault_.sync().CurrentKeyring();
  TAVRY_ASSIGN_OR_RETURN(vsync::RingChange next, rotate(*old));
  const vsync::Keyring::GenKey now = next.ring->HomeKey();
  TAVRY_ASSIGN_OR_RETURN(notedoc::ScopeKeyWrap wrap, SealHomeRotation(doc, now.gen, now.key));
  // The file goes first: a document naming a generation whose master no file holds would make
  // the owner devices derive it from the old master, writing what nobody else opens.
  TAVRY_RETURN_IF_ERROR(WriteKeyringFile(vault_, next.file));
  // Putting the old file back makes file and document agree again. If that fails too, it is only
  // logged and the caller still gets the first error; the file then stays ahead of the document,
  // the state RecordRotationOf repairs.
  if (base::Result<void> recorded = RecordRotation(wrap, next.ring.get()); !recorded.ok()) {
    if (base::Result<void> back = WriteKeyringFile(vault_, old->File()); !back.ok()) {
      base::Logf("[identity] writing the keyring back after a failed master rotation: {}",
                 back.error().Text());
    }
    return recorded;
  }
  // The switch in memory waits until both the file and the document carry the rotation, so a
  // failure above leaves the running vault on its old ring.
  reconcile::RingDoor::Adopt(vault_, next.ring);
  syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
  if (round != nullptr) round->orphans().NoteRotatedAway(*old);
  // The rendezvous is derived from the key being left, since a device that has not heard of the
  // rotation knows no newer one to look under.
  const vsync::Keyring::GenKey left = old->HomeKey();
  // Best effort: devices still at the old bucket learn of the rotation when it arrives.
  (void)ForwardHomeRotationTo(vsync::DeriveRendezvousKey(left.key), left.gen);
  // An error here does not undo the rotation. The ring still counts as rotating, so
  // FinishMasterRotation can run the reseal again.
  TAVRY_RETURN_IF_ERROR(ResealStore(next.ring));
  vault_.Background([this] { ResumeHomeBases(); });
  // Both steps share one task so that the node registration is renewed before the sync round
  // starts.
  vault_.Background([this, round] {
    if (round != nullptr) round->ReregisterAtTheNode();
    (void)vault_.sync().rounds().SyncAllFor(kMasterRound, false);
  });
  return base::Ok();
}

// Catches the document up with a keyring file written just before a stop. The wrap is sealed anew
// from the ring's own home key, so nothing from the interrupted attempt is needed.
base::Result<void> HomeKeys::RecordRotationOf(const vsync::Keyring& ring) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, docs.Load(vsync::kHomeManifestID));
  const vsync::Keyring::GenKey now = ring.HomeKey();
  // Makes a repeat harmless: with the ring at 6, a document at 5 gets generation 6 recorded, and
  // one already at 6 is not edited.
  if (notedoc::KeyGen(doc) >= now.gen) return base::Ok();
  base::Logf("[identity] recording the master rotation to generation {} that a stop cut short",
             now.gen);
  TAVRY_ASSIGN_OR_RETURN(notedoc::ScopeKeyWrap wrap, SealHomeRotation(doc, now.gen, now.key));
  return RecordRotation(wrap, &ring);
}

// Takes up a rotation from whatever the ring shows as unfinished; a ring with no retiring master
// has nothing to do. A failure to record is logged and does not hold back the reseal.
void HomeKeys::FinishMasterRotation() {
  const reconcile::SyncLock::Shared lock = vault_.sync_lock().Share();
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr || !ring->Rotating()) return;
  if (base::Result<void> recorded = RecordRotationOf(*ring); !recorded.ok()) {
    base::Logf("[identity] recording the master rotation: {}", recorded.error().Text());
  }
  // The local store is already under the new master, so it is not sealed a second time. The flag
  // marks the node's copy as still owed, and the retiring master stays until DropRetiringMaster
  // succeeds.
  if (ring->StoreResealed()) {
    base::Logf("[identity] a rotation still owes the node its re-sealed copy");
    cloud_reseal_owed_.store(true);
    return;
  }
  base::Logf("[identity] finishing a re-seal that was interrupted");
  if (base::Result<void> resealed = ResealStore(ring); !resealed.ok()) {
    base::Logf("[identity] re-sealing the store under the current master: {}",
               resealed.error().Text());
  }
}

bool HomeKeys::DropRetiringMaster() {
  const vsync::RingChange next = vault_.sync().CurrentKeyring()->FinishRotation();
  // The file write is passed in as a callback so that the store's ring can decline first. While
  // resealed documents still wait to be pushed, it answers false and the keyring file stays
  // untouched.
  base::Result<bool> done = reconcile::ScopeStore::Of(vault_).ring().FinishRotation(
      *next.ring, [&] { return WriteKeyringFile(vault_, next.file); });
  if (!done.ok()) {
    base::Logf("[identity] dropping the retiring master: {}", done.error().Text());
    return false;
  }
  // Not an error: the drop is merely too early, and the owed flag stays as it was so it can be
  // tried again.
  if (!*done) return false;
  reconcile::RingDoor::Adopt(vault_, next.ring);
  cloud_reseal_owed_.store(false);
  base::Logf(
      "[identity] every copy of this vault is under the current master; the retiring one is "
      "dropped");
  return true;
}

}  // namespace tavry::keygen
