/*
 * Finds stored membership state that names the wrong founder and repairs it through the store. The
 * audit and the repair of bases each ask the store for the refused list, so the repair acts on the
 * list as it stands then. The founder repair moves the home document aside, runs a bucket round,
 * then loads and checks what arrived. A copy that passes is adopted; otherwise Undo brings the
 * earlier one back.
 */
#include "reconcile/authority/membership_repairs.h"

#include "base/clock.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "reconcile/authority/scope_authorizer.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

namespace {

RepairFailure NotFetchedAgain(const base::Error& why) {
  return {vsync::NoteHex(vsync::kHomeManifestID),
          i18n::Tr("the membership could not be fetched again: %v", {why})};
}

// Puts the copy set aside in `aside` back in place of the fetched one, which goes beside it.
RepairFailure Undo(RepairContext& vault, vsync::DocStore& store, const std::string& aside,
                   const base::Error& why) {
  // The fetched copy leaves first, so that the earlier one is not readmitted on top of it. The
  // result is dropped, as a failed round may have left nothing to move.
  const vsync::NoteID& home = vsync::kHomeManifestID;
  (void)store.whole_notes().SetAsideNote(home, aside + "-fetched");
  // A failed return is only logged, with the folder that was to be readmitted; the caller still
  // gets the reason the fetch was given up.
  if (auto back = store.whole_notes().ReadmitNote(home, aside); !back.ok()) {
    base::Logf("[doctor] putting the membership back from {}: {}", aside, back.error().Text());
  }
  vault.RefreshManifestCache();
  return NotFetchedAgain(why);
}

}  // namespace

std::vector<vsync::NoteID> ManifestIDs(const std::vector<vsync::ScopeID>& held) {
  std::vector<vsync::NoteID> out = {vsync::kHomeManifestID};
  for (const vsync::ScopeID& scope : held) out.push_back(vsync::ManifestID(scope));
  return out;
}

void AuditRefusedBases(VaultReport& report, vsync::DocStore& store,
                       const std::vector<vsync::NoteID>& manifests) {
  for (const vsync::NoteID& note : manifests) {
    auto refused = store.judging().RefusedBases(note);
    if (!refused.ok() || refused->empty()) continue;
    report.findings.push_back(
        {kRefusedBase, "", vsync::NoteHex(note),
         i18n::Tr("%d stored starting point(s) of this membership name a founder this device "
                  "does not hold the vault under; a device paired from them would read another "
                  "chain as the vault's. Repairing sets them aside, and an owner's next sync asks "
                  "the node to stop listing them.",
                  {static_cast<int64_t>(refused->size())}),
         true, false});
  }
}

std::vector<RepairFailure> RepairRefusedBases(vsync::DocStore& store,
                                              const std::vector<vsync::NoteID>& notes) {
  std::vector<RepairFailure> failed;
  for (const vsync::NoteID& note : notes) {
    auto refused = store.judging().RefusedBases(note);
    // A list that could not be read becomes this note's failure, where the audit passes over it.
    base::Result<void> done =
        refused.ok() ? store.judging().SetAsideBases(note, *refused) : refused.error();
    if (!done.ok()) failed.push_back({vsync::NoteHex(note), done.error().Text()});
  }
  return failed;
}

std::vector<RepairFailure> RepairFounderMismatch(const std::optional<notedoc::ByteString>& pin,
                                                 RepairContext& vault, vsync::DocStore& store) {
  // Checked before anything moves: without a pin the fetched copy could not be judged, and without
  // a node there is nowhere to fetch from.
  if (!pin || pin->empty() || vault.CloudDial().empty()) return {};
  const vsync::NoteID& home = vsync::kHomeManifestID;
  // The time keeps attempts apart: one at 1000 ms uses refetch-1000, and its rejected copy goes to
  // refetch-1000-fetched.
  const std::string aside =
      vault.SalvageDirForCut(home) + "/refetch-" + std::to_string(base::NowUnixMillis());
  // Returns without Undo, as no round has run and no fetched copy is in place.
  if (auto moved = store.judging().RefetchNote(home, aside); !moved.ok()) {
    return {NotFetchedAgain(moved.error())};
  }
  if (auto round = vault.BucketRoundNow(); !round.ok())
    return {Undo(vault, store, aside, round.error())};
  // A round that ends well does not prove the home document came with it, so the load and the
  // founder check decide.
  auto fetched = store.Load(home);
  if (!fetched.ok()) return {Undo(vault, store, aside, fetched.error())};
  if (!FounderClaimsOnly(*fetched, *pin)) {
    return {Undo(vault, store, aside,
                 base::Error::New(i18n::Tr("the node's copy names another founder too")))};
  }
  // Refreshed ahead of adoption, so that what adoption reads through the cache comes from the
  // fetched document.
  vault.RefreshManifestCache();
  vault.AdoptMembershipNow();
  base::Logf(
      "[doctor] the vault's membership was fetched again from the node; the copy that named "
      "another founder is in {}",
      aside);
  return {};
}

}  // namespace tavry::reconcile
