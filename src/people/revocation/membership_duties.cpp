/*
 * Reacts to changes in the vault's membership document: it takes up signed rejections of records,
 * notices when this device itself has been revoked, and rotates the home key when a device without
 * the master has revoked another. AttachTo hooks the part into the coordinator's seams, so an
 * arriving membership drives the first two duties directly and the rotation as a background task.
 * mu_ guards this device's own revocation, beyond_mu_ the ids already logged, and rotating_ keeps
 * a second rotation from being queued. Untracked devices are listed on request and revoked through
 * RevokeDevice.
 */
#include "people/revocation/membership_duties.h"

#include <algorithm>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"
#include "people/revocation/rejected_records.h"
#include "people/revocation/revocation_of.h"
#include "people/revocation/vault_devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

std::string Lead(const vsync::NoteID& note) { return base::Hex(note).substr(0, 8); }

// Applies the rejections recorded in one membership document to the local store. The founder
// passed in is what RejectionsToTakeUp judges them against, so callers must settle pinned versus
// recorded founder first.
void TakeUpIn(vsync::DocStore& docs, const crdt::Reader& doc, const notedoc::ByteString& founder) {
  const RejectedRecords taken = RejectionsToTakeUp(doc, founder);
  // Passed-over records are only counted and logged; they never reach Reject below.
  for (const auto& [note, count] : taken.passed_over) {
    base::Logf(
        "[identity] not taking up {} rejected record(s) of the membership document {}: a "
        "rejection could set aside the change that removes its signer",
        count, Lead(note));
  }
  for (const auto& [note, hashes] : taken.notes) {
    // A failure is logged and the loop goes on, so one note's error does not hold back the
    // rejections of the others.
    if (auto r = docs.judging().Reject(note, hashes); !r.ok()) {
      base::Logf("[identity] taking up {} rejected record(s) of {}: {}", hashes.size(), Lead(note),
                 r.error().Text());
    }
  }
}

}  // namespace

MembershipDuties& MembershipDuties::AttachTo(reconcile::Coordinator& vault,
                                             reconcile::VaultSeams& seams) {
  MembershipDuties& duties = vault.Attach(std::make_unique<MembershipDuties>(vault));
  // The seams and the part both last until the vault is gone.
  seams.membership_arrived = [arrived = std::move(seams.membership_arrived), &duties] {
    // The handler that was set before runs first and may be empty; leaving it out would silently
    // disconnect whoever registered it.
    if (arrived) arrived();
    duties.MembershipArrived();
  };
  seams.reject_records = [&duties](const std::vector<vsync::ChunkKey>& keys,
                                   const std::string& why) {
    return duties.RejectRecords(keys, why);
  };
  return duties;
}

MembershipDuties* MembershipDuties::Of(reconcile::Coordinator& vault) {
  return vault.Find<MembershipDuties>();
}

// This device's own revocation is checked before other devices' are answered. An unreadable home
// manifest skips both, but rejections are still taken up, since scope manifests carry their own.
void MembershipDuties::MembershipArrived() {
  if (stopped_) return;
  if (auto home = vault_.records().PeekManifest(); home.ok()) {
    CheckRevoked(**home);
    AnswerDeviceRevocations(**home);
  }
  TakeUpRejections();
}

// Unlike MembershipArrived, this neither looks at stopped_ nor answers other devices' revocations,
// so no rotation starts from here.
void MembershipDuties::AfterAdoption() {
  if (auto home = vault_.records().PeekManifest(); home.ok()) CheckRevoked(**home);
  TakeUpRejections();
}

void MembershipDuties::LogOnce(std::atomic<bool>& flag, const std::string& line) {
  // The exchange sets the flag and returns its old value in one step, so of several threads
  // arriving together only one logs the line.
  if (!flag.exchange(true)) base::Log(line);
}

// ---- Rejections ----

base::Result<void> MembershipDuties::RejectRecords(const std::vector<vsync::ChunkKey>& keys,
                                                   const std::string& why) {
  if (keys.empty()) return base::Ok();
  HomeRights* rights = HomeRights::Of(vault_);
  if (rights == nullptr) return keygen::ErrNoSigningKey;
  const std::shared_ptr<const VaultIdentity> identity = rights->Identity();
  const vsync::ScopeID home = vault_.VaultId();
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(
      rights->EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        std::optional<vident::User> by = keygen::HomeAdmitter(doc, home, identity.get());
        // There is no fallback to the device's own user here, as RecordRevocation has for
        // revocations: without an admitting identity nothing is signed.
        if (!by) return keygen::ErrOnlyOwnerOrAdmin;
        bool changed = false;
        for (const vsync::ChunkKey& k : keys) {
          TAVRY_ASSIGN_OR_RETURN(bool wrote,
                                 notedoc::RejectBy(doc, vsync::NoteHex(k.note), base::Hex(k.hash),
                                                   by->id.Hex(), why, now, by->sign_priv.span()));
          // Tells EditStatements whether at least one key led to a write. With three keys of which
          // only the second wrote, the result is still true.
          changed = changed || wrote;
        }
        return changed;
      }));
  // Applies the new statements to this device's own store at once, without waiting for a
  // membership to arrive.
  TakeUpRejections();
  return base::Ok();
}

void MembershipDuties::TakeUpRejections() {
  HomeRights* rights = HomeRights::Of(vault_);
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  auto founder_of = [&](const vsync::ScopeID& scope, const crdt::Reader& doc) {
    std::optional<notedoc::ByteString> pin;
    if (rights != nullptr) pin = rights->Pins().Pinned(scope);
    // The pinned founder wins over the one the document names, which serves only when no pin
    // exists for that scope or the vault has no HomeRights.
    return pin.value_or(notedoc::Founder(doc));
  };
  if (auto home = vault_.records().PeekManifest(); home.ok()) {
    TakeUpIn(docs, **home, founder_of(vault_.VaultId(), **home));
  }
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    TakeUpIn(docs, *doc, founder_of(scope, *doc));
  }
}

// ---- This device's revocation ----

void MembershipDuties::CheckRevoked(const crdt::Reader& home) {
  {
    base::MutexLock lock(mu_);
    // Once a revocation is stored, later calls stop here. The lock is released before the document
    // is read, hence the second test further down.
    if (revoked_) return;
  }
  HomeRights* rights = HomeRights::Of(vault_);
  if (rights == nullptr || rights->Identity() == nullptr) return;
  // Comes before the pin check, so a membership without a full-length founder gives no verdict and
  // does not use up either of the one-time log lines.
  if (notedoc::Founder(home).size() != 32) return;
  switch (ProofUnder(home, rights->Pins().Pinned(vault_.VaultId()))) {
    case Proof::kNoPin:
      return LogOnce(said_no_pin_,
                     "[identity] this device pinned no founder of the vault, so no removal or "
                     "revocation in its membership is taken as proof; nothing is removed");
    case Proof::kOtherFounder:
      return LogOnce(said_other_founder_,
                     "[identity] the vault's membership names another founder than the one "
                     "pinned here, so its removals and revocations are not taken as proof");
    case Proof::kRead:
      break;
  }
  const VaultIdentity& me = *rights->Identity();
  std::optional<std::string> reason = RevocationOf(home, HomeUserIDs(me), base::Hex(me.device_id));
  if (!reason) return;
  Revocation r{*reason, base::NowUnixMillis(), base::Hex(vault_.VaultId()),
               base::BasePath(vault_.Root())};
  {
    base::MutexLock lock(mu_);
    // Two threads can both pass the first test and find a reason; the one that stores it first
    // goes on to the hook, the other leaves, so the hook runs once.
    if (revoked_) return;
    revoked_ = r;
  }
  base::Logf(
      "[identity] this device no longer has access to the vault ({}); it will be removed "
      "from this device",
      r.reason);
  // Called after mu_ is released and revoked_ is set, so the hook can call Revoked(), which takes
  // the same lock, and get this value.
  hook_(r);
}

std::optional<Revocation> MembershipDuties::Revoked() const {
  base::MutexLock lock(mu_);
  return revoked_;
}

// ---- Other devices' revocations ----

void MembershipDuties::AnswerDeviceRevocations(const crdt::Reader& home) {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // Rotating needs the master, so a member's copy leaves the answer to a device that holds it.
  if (ring == nullptr || !ring->HasMaster()) return;
  // A device without the master names its own generation plus one: revoking at generation 4 it
  // records 5, and a master holder still at 4 owes a rotation. A record naming 6 at that point
  // lands in beyond, which is logged once per device id and never rotated for.
  const OwedRotations owed = OwedRotationsAt(notedoc::Devices(home), ring->HomeKey().gen);
  for (const std::string& id : owed.beyond) {
    base::MutexLock lock(beyond_mu_);
    if (said_beyond_.insert(id).second) {
      base::Logf(
          "[identity] device {} is recorded as revoked at a generation past the next one, which "
          "no revocation can name; no rotation is owed for it",
          id.substr(0, 8));
    }
  }
  keygen::HomeKeys* keys = keygen::HomeKeys::Of(vault_);
  if (owed.owed.empty() || keys == nullptr || !keys->MayRotateHome(home).ok()) return;
  // Claimed last, after the checks that can return, because only the background task clears it; a
  // return after this point would block later rotations.
  if (rotating_.exchange(true)) return;
  // The task waits for the exclusive side of the sync lock, which a round holds shared, so the
  // wait is kept out of the caller's path.
  vault_.Background([this] {
    RotatePastRevoked();
    rotating_ = false;
  });
}

void MembershipDuties::RotatePastRevoked() {
  reconcile::SyncLock::Exclusive locked = vault_.sync_lock().Exclude();
  keygen::HomeKeys* keys = keygen::HomeKeys::Of(vault_);
  auto home = vault_.records().PeekManifest();
  if (stopped_ || keys == nullptr || !home.ok()) return;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  // Asked again under the lock with the current ring and manifest: a rotation finished since the
  // task was queued may already have reached the owed generation, and a second would only use up
  // another.
  if (OwedRotationsAt(notedoc::Devices(**home), ring->HomeKey().gen).owed.empty()) return;
  if (auto rotated = keys->RotateHomeGeneration(); !rotated.ok()) {
    base::Logf("[identity] rotating the vault past a revoked device: {}", rotated.error().Text());
  }
}

// ---- Untracked devices ----

std::vector<UntrackedDevice> MembershipDuties::UntrackedDevices(
    const std::set<vsync::DeviceID>& tracked) {
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return {};
  notedoc::DeviceMap records;
  // If the manifest cannot be read, records stays empty and the keyring's devices are judged
  // without any membership record.
  if (auto home = vault_.records().PeekManifest(); home.ok()) records = notedoc::Devices(**home);
  return UntrackedIn(ring->Devices(), records, base::NowUnixMillis(), tracked, vault_.DeviceId());
}

base::Result<void> MembershipDuties::RevokeUntrackedDevice(
    const vsync::DeviceID& device, const std::set<vsync::DeviceID>& tracked) {
  // The list is computed afresh, so a device that has become tracked or left the keyring since the
  // caller last looked is refused.
  const std::vector<UntrackedDevice> rows = UntrackedDevices(tracked);
  auto row = std::find_if(rows.begin(), rows.end(),
                          [&](const UntrackedDevice& d) { return d.id == device; });
  if (row == rows.end()) return base::Error::New(kNotUntracked);
  // An error can also mean that the vault part is done and only some scope's key failed to rotate,
  // because RevokeDevice reports that last.
  TAVRY_RETURN_IF_ERROR(RevokeDevice(vault_, device));
  base::Logf("[person] untracked device {} ({}) revoked from this vault",
             base::Hex(device).substr(0, 8), row->name);
  return base::Ok();
}

}  // namespace tavry::membership
