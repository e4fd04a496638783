/*
 * Finds removed members who have no recorded cutoff and records one late. AuditCutoffs turns each
 * membership document that lists such members into a finding carrying the document's id;
 * RepairCutoffs maps ids of that kind back to scopes and calls RecordLateCutoffs for each. The
 * audit and the repair share RemovedWithoutCutoff and MayCutOff, so they judge members by the same
 * rules. The recording syncs first, then reads the heads, then edits the document, and that order
 * must stay.
 */
#include "doctor/cutoffs.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "i18n/i18n.h"
#include "keygen/home_admin.h"
#include "keygen/member_removal.h"
#include "membership/members_list.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/manifest/values.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_reserved.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"

namespace tavry::doctor {
namespace {

using reconcile::CheckDoor;
using reconcile::Coordinator;

inline const base::Error ErrNoFolderBucket =
    base::Error::New("this device holds no key to the folder's bucket at the node");
inline const base::Error ErrNoneWithoutCutoff =
    base::Error::New("no removed member here is without a cutoff");

// A scope with its membership document's id.
struct ScopeDoc {
  vsync::ScopeID scope;
  vsync::NoteID doc;
};

// The home scope first, then each held shared one.
std::vector<ScopeDoc> ScopesInOrder(const vsync::Keyring& ring) {
  std::vector<ScopeDoc> out = {{ring.HomeScope(), vsync::kHomeManifestID}};
  for (const vsync::ScopeID& scope : ring.JoinedScopes()) {
    // The ring may list the home among the joined scopes; without this test its document would be
    // audited twice.
    if (scope != ring.HomeScope()) out.push_back({scope, vsync::ManifestID(scope)});
  }
  return out;
}

// The notes the cutoff covers: every stored one for the home, the live notes a shared folder's
// document lists for its scope.
std::vector<vsync::NoteID> CutoffNotes(vsync::DocStore& docs, const ScopeDoc& at, bool home) {
  std::vector<vsync::NoteID> out;
  if (home) {
    auto stored = docs.Notes();
    if (stored.ok()) out = *std::move(stored);
    return out;
  }
  auto doc = docs.Load(at.doc);
  if (!doc.ok()) return out;
  for (const auto& [hex, n] : notedoc::ScopeNotes(*doc)) {
    // Notes the folder's document no longer lists as live stay out of the cutoff, as do ids that
    // do not parse.
    if (!n.Live()) continue;
    if (auto id = vsync::ParseNoteIDHex(hex)) out.push_back(*id);
  }
  return out;
}

// A whole-vault round, which brings the home and every held folder up to date alike, then the
// scope's bucket asked for what it holds. A round counts an unreachable node as being offline, not
// as a failure, and a cutoff taken without what the node holds would have every device refuse the
// removed member's writing that has not reached this one.
base::Result<void> SyncWithBucket(Coordinator& vault, const vsync::ScopeID& scope, bool home) {
  TAVRY_RETURN_IF_ERROR(vault.sync().rounds().SyncAllFor(reconcile::kReasonDoctor, false));
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<reconcile::BucketLink> link,
                         CheckDoor::Links(vault).DialHomeBucket());
  // Only a shared scope can give null here; the home bucket comes by reference.
  vsync::BlobPeer* bucket = home ? &link->Home() : link->Scope(scope);
  if (bucket == nullptr) return ErrNoFolderBucket;
  // Only whether the bucket answers matters here; what it lists is thrown away.
  if (auto asked = reconcile::NodeManifest(*bucket); !asked.ok()) return asked.error();
  return base::Ok();
}

}  // namespace

std::vector<std::string> RemovedWithoutCutoff(const crdt::Reader& doc) {
  std::vector<std::string> out;
  // Members() reads a removal that does not verify as none, so a forged one is never cut off.
  for (const auto& [id, m] : notedoc::Members(doc)) {
    if (m.removed_at > 0 && !m.removal_unverified && !notedoc::CutoffRecorded(doc, id)) {
      out.push_back(id);
    }
  }
  return out;
}

bool MayCutOff(const crdt::Reader& doc, const std::string& signer, const std::string& removed) {
  const notedoc::MemberMap members = notedoc::Members(doc);
  auto by = members.find(signer);
  auto gone = members.find(removed);
  // Both must be listed in this document: someone it does not know can neither record a cutoff nor
  // be given one.
  if (by == members.end() || gone == members.end()) return false;
  // Equal rank is enough, so an admin may cut off another admin but not an owner.
  return by->second.Active() && notedoc::AdmitsOthers(by->second.role) &&
         notedoc::Rank(by->second.role) >= notedoc::Rank(gone->second.role);
}

void AuditCutoffs(Report& r, vsync::DocStore& store, const vsync::Keyring& ring,
                  const MemberIn& member_in) {
  for (const ScopeDoc& at : ScopesInOrder(ring)) {
    auto doc = store.Load(at.doc);
    if (!doc.ok()) continue;
    const std::vector<std::string> removed = RemovedWithoutCutoff(*doc);
    if (removed.empty()) continue;
    // Without `member_in`, or with no id of this person in the scope, `me` stays empty: the
    // finding is still reported, but as not repairable.
    const std::string me = member_in ? member_in(at.scope) : std::string();
    bool repairable = !me.empty();
    // One member out of reach makes the whole finding not repairable. For an admin, a removed
    // writer and a removed owner together give false, although RecordLateCutoffs goes member by
    // member and would still take the writer.
    for (const std::string& id : removed) repairable = repairable && MayCutOff(*doc, me, id);
    std::string detail = i18n::Tr(
        "%d removed member(s) carry no cutoff (%s): every device refuses all they wrote, the "
        "history the vault had merged before they left included, and everything built on it.",
        {static_cast<int64_t>(removed.size()), membership::JoinShort(removed)});
    detail +=
        i18n::Tr(repairable ? " Repairing records a cutoff at the history this device holds after "
                              "a sync."
                            : " Only an admitter who may remove them can record one.");
    // The path stays empty because the finding is about a document, not a note file; PrintText
    // then shows the document's id in its place.
    r.findings.push_back(
        {kRemovedWithoutCutoff, "", vsync::NoteHex(at.doc), std::move(detail), repairable, false});
  }
}

std::vector<reconcile::RepairFailure> RepairCutoffs(Coordinator& vault,
                                                    const std::vector<vsync::NoteID>& docs) {
  const std::vector<ScopeDoc> scopes = ScopesInOrder(CheckDoor::Ring(vault));
  std::vector<reconcile::RepairFailure> failed;
  for (const vsync::NoteID& doc : docs) {
    auto at =
        std::find_if(scopes.begin(), scopes.end(), [&](const ScopeDoc& s) { return s.doc == doc; });
    if (at == scopes.end()) continue;
    // A scope that fails is noted and the remaining documents are still tried.
    if (auto recorded = RecordLateCutoffs(vault, at->scope); !recorded.ok()) {
      failed.push_back(
          {vsync::NoteHex(doc), i18n::Tr("no cutoff could be recorded: %v", {recorded.error()})});
    }
  }
  return failed;
}

base::Result<void> RecordLateCutoffs(Coordinator& vault, const vsync::ScopeID& scope) {
  const vsync::Keyring& ring = CheckDoor::Ring(vault);
  const bool home = scope == ring.HomeScope();
  // The home document has a fixed id of its own, while a shared folder's is derived from its
  // scope.
  const ScopeDoc at{scope, home ? vsync::kHomeManifestID : vsync::ManifestID(scope)};
  // A vault with no node to dial skips the round and takes the heads as they stand here.
  if (!CheckDoor::CloudDial(vault).empty()) {
    if (auto synced = SyncWithBucket(vault, scope, home); !synced.ok()) {
      return base::Error::Wrap("cannot take a shared cutoff: ", synced.error());
    }
  }
  vsync::DocStore& docs = CheckDoor::Docs(vault);
  // Taken once, after the round and before the edit, so every member recorded below gets the same
  // cutoff. Reading the heads before the round would leave out what it brought in.
  const notedoc::Cutoff cutoff = keygen::CutoffAtHeads(docs, CutoffNotes(docs, at, home));
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr || rights->Identity() == nullptr) return keygen::ErrOnlyOwnerOrAdmin;
  const vident::User me = membership::UserIn(vault, *rights->Identity(), scope);
  // Missing rights, a missing identity and an empty signing key all end in the same error, since
  // each leaves nothing to sign the cutoff with.
  if (me.sign_priv.IsZero()) return keygen::ErrOnlyOwnerOrAdmin;
  const std::string me_hex = me.id.Hex();
  auto edited = rights->EditStatements(
      home ? std::nullopt : std::optional(scope), [&](crdt::Doc& doc) -> base::Result<bool> {
        // Listed again from the document being edited, because the round may have brought in a
        // cutoff recorded on another device since the check.
        const std::vector<std::string> removed = RemovedWithoutCutoff(doc);
        if (removed.empty()) return ErrNoneWithoutCutoff;
        bool wrote = false;
        for (const std::string& id : removed) {
          // Members this person may not cut off are passed over, so the others still get their
          // cutoff.
          if (!MayCutOff(doc, me_hex, id)) continue;
          TAVRY_ASSIGN_OR_RETURN(
              bool set, notedoc::SetCutoffBy(doc, id, cutoff, me_hex, me.sign_priv.span()));
          // True as soon as one member's cutoff was set, whatever the later ones answer; an error
          // from SetCutoffBy ends the edit at once.
          wrote = wrote || set;
        }
        return wrote;
      });
  if (!edited.ok()) return edited.error();
  return base::Ok();
}

}  // namespace tavry::doctor
