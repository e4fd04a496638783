/*
 * Runs the vault check and its repair on a vault the program has open. A check runs the store
 * check first and then lets one audit after another add findings to the same report; the last step
 * only extends the text of findings already there. A repair is a check, a plan made from it, the
 * plan applied, and a second check that shows what is left. Both claim the vault in a process-wide
 * set first, so a second run on the same vault is refused while one is going.
 */
#include "doctor/in_app.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/mutex.h"
#include "doctor/check.h"
#include "doctor/cutoffs.h"
#include "doctor/honors_audit.h"
#include "doctor/membership_bases.h"
#include "doctor/node_audit.h"
#include "i18n/i18n.h"
#include "keygen/home_keys.h"
#include "membership/members_list.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/key_work.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"

namespace tavry::doctor {
namespace {

using reconcile::CheckDoor;
using reconcile::Coordinator;

// The vaults a check or repair runs on now.
base::Mutex running_mu;
std::set<const Coordinator*> running ABSL_GUARDED_BY(running_mu);

// Claims a vault for as long as the object lives. The mutex is held for the insert and the erase,
// not for the check between them, so a second caller is turned away at once instead of waiting,
// and checks of other vaults go on.
class RunningCheck {
 public:
  explicit RunningCheck(const Coordinator& vault) : vault_(vault) {
    base::MutexLock lock(running_mu);
    taken_ = running.insert(&vault_).second;
  }
  ~RunningCheck() {
    // A refused claim must leave the set alone: the entry belongs to the run still going, and
    // erasing it would let a third caller in beside that run.
    if (!taken_) return;
    base::MutexLock lock(running_mu);
    running.erase(&vault_);
  }
  // A copy would erase the entry when it died, while the original still counted on it.
  RunningCheck(const RunningCheck&) = delete;
  RunningCheck& operator=(const RunningCheck&) = delete;
  bool Taken() const { return taken_; }

 private:
  const Coordinator& vault_;
  bool taken_ = false;
};

int64_t NowMs(const InAppOptions& options) {
  return options.now_ms ? options.now_ms() : base::NowUnixMillis();
}

// Compares the home key held here with the generation the manifest records. A key at 3 under a
// manifest at 4 gives a finding; 4 under 4, or 5 under 4, gives none. A manifest that cannot be
// read gives none either.
void AuditGeneration(Report& r, Coordinator& vault) {
  auto doc = CheckDoor::Docs(vault).Peek(vsync::kHomeManifestID);
  if (!doc.ok() || *doc == nullptr) return;
  const int64_t vault_gen = notedoc::KeyGen(**doc);
  const int64_t here = CheckDoor::Ring(vault).HomeKey().gen;
  if (here >= vault_gen) return;
  r.findings.push_back(
      {"generation-behind", "", vsync::NoteHex(vsync::kHomeManifestID),
       i18n::Tr("this device's key is at generation %d and the vault's manifest says the vault is "
                "at %d; until recovery takes it up, this device reads and writes a bucket the "
                "others have left",
                {here, vault_gen}),
       false, false});
}

// The peer device on another key generation than this one that the sync state shows, or this
// copy itself when the person set records it as removed.
void AuditApart(Report& r, Coordinator& vault) {
  const std::optional<reconcile::Apart> apart = vault.sync().rounds().state().ApartNow();
  if (!apart) return;
  std::string detail;
  if (apart->revoked) {
    detail = i18n::Tr(
        "this copy of the vault runs as a device your person set records as removed, so no new "
        "key will reach it: take the vault off this device and fetch it again from another of "
        "your devices");
  } else {
    // Both texts take the peer, its generation and then ours, so one argument list serves either.
    // With the peer at 5 and this device at 4 the first text fits; with 4 and 5, the second.
    detail = i18n::Tr(apart->behind
                          ? "device %s is at key generation %d and this device, at %d, was not "
                            "given that key: the two sync with different copies of the vault"
                          : "device %s is still at key generation %d, behind this device's %d: "
                            "the two sync with different copies of the vault until it catches up",
                      {apart->device, apart->theirs, apart->ours});
  }
  r.findings.push_back({"devices-apart", "", vsync::NoteHex(vsync::kHomeManifestID),
                        std::move(detail), false, false});
}

// The notes the last basing pass left unbased that the home membership still records no base
// for at its generation: a repair since, or a later pass, based them.
void AuditBases(Report& r, Coordinator& vault) {
  const auto* keys = vault.Find<reconcile::KeyWork>();
  if (keys == nullptr) return;
  const std::map<vsync::NoteID, std::string> unbased = keys->UnbasedNotes();
  if (unbased.empty()) return;
  auto doc = CheckDoor::Docs(vault).Peek(vsync::kHomeManifestID);
  if (!doc.ok() || *doc == nullptr) return;
  const int64_t gen = notedoc::KeyGen(**doc);
  // The lookup takes a 16-bit generation. Without this bound the cast would wrap, and 65537 would
  // ask for the bases of generation 1.
  if (gen <= 0 || gen > 65535) return;
  const notedoc::NoteBaseMap based = notedoc::HomeBasesAt(**doc, uint16_t(gen));
  for (const auto& [note, why] : unbased) {
    const std::string hex = vsync::NoteHex(note);
    // An entry alone does not clear a note: its base must also be Known().
    if (auto it = based.find(hex); it != based.end() && it->second.Known()) continue;
    // A note without a record is still reported, with an empty path; its hex id names it.
    const std::optional<reconcile::NoteRecord> rec = CheckDoor::RecordOf(vault, note);
    r.findings.push_back(
        {"note-not-based", rec ? rec->path : "", hex,
         i18n::Tr("this vault recorded no starting point for this note at its current key "
                  "generation, so a member admitted from now on reads it as empty; the attempt "
                  "said: %v",
                  {why}),
         true, false});
  }
}

// Members removed here whose rotation has not landed: until it does they open what is written.
void AuditRotationOwed(Report& r, Coordinator& vault) {
  const keygen::HomeKeys* keys = keygen::HomeKeys::Of(vault);
  if (keys == nullptr) return;
  const uint16_t here = CheckDoor::Ring(vault).HomeKey().gen;
  for (const keygen::OwedRemoval& o : keys->OwedRemovals().Load()) {
    // With the key here at 3, a removal owed at 2 is skipped, while one owed at 3 is still
    // reported.
    if (o.gen < here) continue;  // a generation past the removal is taken up
    r.findings.push_back(
        {"rotation-owed", "", vsync::NoteHex(vsync::kHomeManifestID),
         i18n::Tr("%s was removed, but the vault's key has not rotated yet, so they can still "
                  "read what is written next",
                  {membership::Fingerprint(o.member)}),
         false, false});
  }
}

// The folder tree fills a report of its own, and only its findings are moved over, so the other
// fields of r stay as the store check set them.
void AuditPlacement(Report& r, Coordinator& vault) {
  reconcile::VaultReport placed;
  vault.folders().AuditPlacement(placed);
  for (Finding& f : placed.findings) r.findings.push_back(std::move(f));
}

// The note's chunk keys at the node, asked with their heads where the bucket answers so.
base::Result<std::vector<vsync::ChunkKey>> KeysAt(vsync::BlobPeer& home,
                                                  const vsync::NoteID& note) {
  // A peer without the headed call is asked for its plain keys. Heads that come with the other
  // answer are dropped, since the caller compares keys alone.
  auto* headed = dynamic_cast<vsync::HeadedKeysPeer*>(&home);
  if (headed == nullptr) return home.Keys(note);
  TAVRY_ASSIGN_OR_RETURN(vsync::HeadedKeysPeer::Headed got, headed->KeysHeaded(note));
  return std::move(got.keys);
}

// Must run after the steps that add findings of these two kinds, as it only extends what is in the
// report. A finding whose note id does not parse keeps its text unchanged.
void SayOwedCuts(Report& r, Coordinator& vault) {
  for (Finding& f : r.findings) {
    if (f.kind != "history-heavy" && f.kind != "history-hole") continue;
    if (auto note = vsync::ParseNoteIDHex(f.note)) f.detail += vault.owed_cuts().Detail(*note);
  }
}

// The caller must hold a taken RunningCheck on the vault; nothing in here keeps a second run out.
Report CheckRunning(Coordinator& vault, const InAppOptions& options) {
  vault.Checkpoint();
  CheckDoor::RefreshStates(vault);
  vsync::FSBlobStore& blobs = CheckDoor::Blobs(vault);
  // The check reads every pack from its file, so a store written meanwhile is read as it is.
  const std::function<void()> trust_again =
      blobs.DistrustWhileChecking("the vault is being checked");
  // Ends the distrust on every return, the early one included, and then flushes the store state.
  // It lives until the function ends, so the audits run under the distrust too. It holds
  // references, so what they refer to must be declared before it.
  struct Done {
    const std::function<void()>& trust_again;
    Coordinator& vault;
    ~Done() {
      trust_again();
      (void)CheckDoor::FlushStoreStateAfterCheck(vault);
    }
  } done{trust_again, vault};
  membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault);
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  // A vault without shared folders attached still knows this person through its home rights.
  const MemberIn member_in = [registry, rights, &vault](const vsync::ScopeID& scope) {
    // With a registry, its answer stands and the home rights are not consulted. With neither a
    // registry nor an identity, the member id is empty.
    if (registry != nullptr) return registry->ScopeMemberID(scope);
    if (rights == nullptr || rights->Identity() == nullptr) return std::string();
    return membership::UserIn(vault, *rights->Identity(), scope).id.Hex();
  };
  const AskNode ask = [&vault](const std::vector<vsync::HeldChange>& held,
                               const vsync::NoteID& note) {
    return AskBucketAboutHeld(vault, held, note);
  };
  Report r = CheckStore(vault.Root(), blobs, CheckDoor::Docs(vault), CheckDoor::Ring(vault),
                        member_in, ask);
  // A store check that did not complete goes back without the audits, so callers must look at
  // checked before they rely on the findings.
  if (!r.checked) return r;
  AuditGeneration(r, vault);
  AuditApart(r, vault);
  AuditBases(r, vault);
  AuditFounders(r, vault);
  AuditRefusedBases(r, vault);
  AuditCutoffs(r, CheckDoor::Docs(vault), CheckDoor::Ring(vault), member_in);
  AuditRotationOwed(r, vault);
  // A peek can succeed and still give a null document, so both are tested before it is
  // dereferenced.
  if (auto home = CheckDoor::Docs(vault).Peek(vsync::kHomeManifestID); home.ok() && *home) {
    AuditHonors(r, **home);
  }
  AuditPlacement(r, vault);
  AuditNode(r, vault, NowMs(options), options.node_bound);
  SayOwedCuts(r, vault);
  return r;
}

}  // namespace

// Puts into one sentence what the node can say about the parents that held changes wait for.
// Failing to ask gives a sentence of its own instead of an error, so the check that asked goes on.
std::string AskBucketAboutHeld(Coordinator& vault, const std::vector<vsync::HeldChange>& held,
                               const vsync::NoteID& note) {
  // A set, so a parent shared by several changes counts once: changes waiting on {A, B} and {B, C}
  // give n = 3.
  std::set<vsync::Hash32> awaited;
  for (const vsync::HeldChange& c : held) awaited.insert(c.waits_on.begin(), c.waits_on.end());
  if (awaited.empty()) {
    return i18n::Tr(
        "they wait on no parent, so what decides them is a key or a member entry rather than a "
        "chunk");
  }
  const int64_t n = static_cast<int64_t>(awaited.size());
  const std::string node = CheckDoor::CloudDial(vault);
  if (node.empty()) {
    return i18n::Tr(
        "waiting on %d chunk(s); this vault names no node, so nothing else can be holding them",
        {n});
  }
  reconcile::NodeBuckets& links = CheckDoor::Links(vault);
  reconcile::NodeBuckets::LinkLease lease{&links, links.TryBucketLink(node)};
  // Having no link says nothing about the chunks, so the text says unknown and not missing; a
  // failed listing below is treated the same way.
  if (lease.held.link == nullptr) {
    return i18n::Tr(
        "waiting on %d chunk(s); whether the node holds them is unknown, because no link was free "
        "to ask on",
        {n});
  }
  const base::Result<std::vector<vsync::ChunkKey>> listed = KeysAt(lease.held.link->Home(), note);
  if (!listed.ok()) {
    return i18n::Tr("waiting on %d chunk(s); the node could not be asked whether it holds them: %v",
                    {n, listed.error()});
  }
  std::set<vsync::Hash32> at_node;
  for (const vsync::ChunkKey& k : *listed) at_node.insert(k.hash);
  int64_t there = 0;
  std::optional<vsync::Hash32> first_missing;
  // The set is walked in order, so the hash shown is the lowest missing one and does not depend on
  // the order of the held changes. Awaiting A, B and C with A and C at the node gives there = 2
  // and first_missing = B.
  for (const vsync::Hash32& h : awaited) {
    if (at_node.contains(h)) {
      ++there;
    } else if (!first_missing) {
      first_missing = h;
    }
  }
  // At least one hash is awaited by now, so nothing missing means that all n are there. Past this
  // return first_missing is set, and both texts below dereference it.
  if (!first_missing) {
    return i18n::Tr(
        "the node holds all %d chunk(s) they wait on, so this device is not fetching what it is "
        "entitled to",
        {n});
  }
  if (there == 0) {
    return i18n::Tr(
        "the node holds none of the %d chunk(s) they wait on (%x…): whoever wrote the change "
        "never pushed its parent, so no round can end this wait",
        {n, reconcile::IDLead(*first_missing)});
  }
  // With three awaited and two at the node, this says it holds 2 and not 1.
  return i18n::Tr(
      "the node holds %d of the chunk(s) they wait on and not %d (%x…), so part of this wait "
      "cannot end by syncing",
      {there, n - there, reconcile::IDLead(*first_missing)});
}

// An error here means only that the vault was taken. A check that could not complete comes back as
// a report whose checked is false.
base::Result<Report> CheckVault(Coordinator& vault, const InAppOptions& options) {
  RunningCheck one(vault);
  if (!one.Taken()) return base::Error::New(i18n::Tr(kCheckRunningText));
  return CheckRunning(vault, options);
}

base::Result<RepairResult> RepairVault(Coordinator& vault, const InAppOptions& options) {
  // One claim spans both checks and the repair between them. That is why CheckRunning is called
  // directly: CheckVault would find the vault taken and refuse.
  RunningCheck one(vault);
  if (!one.Taken()) return base::Error::New(i18n::Tr(kCheckRunningText));
  const Report first = CheckRunning(vault, options);
  if (!first.checked) return base::Error::New(first.error);
  const RepairPlan plan = PlanRepairs(first, !CheckDoor::CloudDial(vault).empty());
  RepairResult out;
  // Set before the test for an empty plan, so the result carries the plan's paths on either way
  // out.
  out.attempted = plan.paths;
  if (plan.Empty()) {
    // With nothing to apply, the first findings still stand and a second check is not run.
    out.remaining = first.findings;
    return out;
  }
  out.failed = ApplyPlan(plan, vault);
  // The first report describes the vault before the repair, so what remains is taken from a new
  // check. If that one does not complete, the caller gets an error, though the plan has already
  // been applied.
  const Report after = CheckRunning(vault, options);
  if (!after.checked) return base::Error::New(after.error);
  TakeSecondCheck(out, after);
  return out;
}

}  // namespace tavry::doctor
