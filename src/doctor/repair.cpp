/*
 * Turns a report into repairs and tells what they changed. PlanRepairs sorts the repairable
 * findings into lists, and ApplyPlan runs those lists in a fixed order on an open vault and
 * gathers the failures. Repair joins the two: it checks again under the vault lock, keeps the
 * findings that still hold, opens the vault, applies the plan and closes it. A last check then
 * judges success by the state of the vault and not by the steps' own word.
 */
#include "doctor/repair.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "base/log.h"
#include "doctor/check.h"
#include "doctor/cutoffs.h"
#include "doctor/membership_bases.h"
#include "i18n/i18n.h"
#include "identity/founder_trust.h"
#include "reconcile/authority/membership_repairs.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notes/owed_cuts.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/vaultdir/vault_lock.h"

namespace tavry::doctor {
namespace {

// The note list a repairable finding of `kind` feeds; null for a kind repaired by its path.
std::vector<vsync::NoteID>* ListFor(RepairPlan& p, const std::string& kind, bool plain_files) {
  const std::map<std::string, std::vector<vsync::NoteID> RepairPlan::*> lists = {
      {"projection-stale", &RepairPlan::projections},
      {"projection-wrong", &RepairPlan::projections},
      {"history-hole", &RepairPlan::holes},
      {"history-behind-cut", &RepairPlan::recut},
      {"history-heavy", &RepairPlan::heavy},
      {"unreachable-document", &RepairPlan::orphans},
      {"base-not-read", &RepairPlan::unread},
      {"note-not-based", &RepairPlan::unbased},
      {"unplaced-note", &RepairPlan::unplaced},
      {reconcile::kRefusedBase, &RepairPlan::refused_bases},
  };
  // Kept out of the table because it depends on `plain_files` too: with plain files this kind gets
  // no note list and falls to its path.
  if (kind == "unloadable-document" && !plain_files) return &p.refetch;
  auto it = lists.find(kind);
  return it == lists.end() ? nullptr : &(p.*(it->second));
}

void Append(std::vector<RepairFailure>& to, std::vector<RepairFailure> more) {
  for (RepairFailure& f : more) to.push_back(std::move(f));
}

// The findings of `r` that `now` also holds, by kind, note and path.
Report StillFound(const Report& r, const Report& now) {
  // The sentence is left out of the key, as its counts may change between two checks. What is kept
  // are the findings of `r`, with their earlier sentences.
  std::set<std::tuple<std::string, std::string, std::string>> held;
  for (const Finding& f : now.findings) held.emplace(f.kind, f.note, f.path);
  Report both = r;
  std::erase_if(both.findings, [&](const Finding& f) {
    return !held.contains({f.kind, f.note, f.path});
  });
  return both;
}

bool HasNode(reconcile::Coordinator& vault) {
  return !vault.records().SettingsInEffect().cloud_url.empty();
}

}  // namespace

bool RepairPlan::Empty() const {
  // A new list must be added here as well: Repair returns before opening the vault when the plan
  // is empty, and would skip the new work.
  return paths.empty() && projections.empty() && holes.empty() && recut.empty() && heavy.empty() &&
         refetch.empty() && orphans.empty() && unread.empty() && unbased.empty() &&
         unplaced.empty() && refused_bases.empty() && cutoffs.empty() && !founder && !membership;
}

// A note enters at most one note list, by its first repairable finding that has one, so the order
// of the findings picks the repair. Without a node, founder and refetch work is dropped.
RepairPlan PlanRepairs(const Report& r, bool has_node) {
  RepairPlan p;
  std::set<std::string> taken;
  const std::string home = vsync::NoteHex(vsync::kHomeManifestID);
  for (const Finding& f : r.findings) {
    if (!f.repairable) continue;
    if (f.kind == identity::kFounderMismatch && f.note == home) {
      p.founder = p.founder || has_node;
      continue;
    }
    if (f.kind == kRemovedWithoutCutoff) {
      auto id = vsync::ParseNoteIDHex(f.note);
      // Duplicates are looked for in this list and not through `taken`, so an id here may also
      // stand in a note list.
      if (id && std::find(p.cutoffs.begin(), p.cutoffs.end(), *id) == p.cutoffs.end()) {
        p.cutoffs.push_back(*id);
      }
      continue;
    }
    if (std::vector<vsync::NoteID>* list = ListFor(p, f.kind, r.plain_files)) {
      auto id = vsync::ParseNoteIDHex(f.note);
      if (!id || !taken.insert(f.note).second) continue;
      if (list == &p.refetch && !has_node) continue;
      list->push_back(*id);
    } else if (!f.path.empty() &&
               std::find(p.paths.begin(), p.paths.end(), f.path) == p.paths.end()) {
      p.paths.push_back(f.path);
    }
  }
  std::sort(p.paths.begin(), p.paths.end());
  return p;
}

std::vector<RepairFailure> ApplyPlan(const RepairPlan& p, reconcile::Coordinator& vault) {
  std::vector<RepairFailure> failed;
  reconcile::RepairSteps steps = vault.history().repairs();
  if (!p.unread.empty()) Append(failed, steps.RepairUnread(p.unread));
  if (p.founder || !p.refused_bases.empty()) {
    Append(failed, RepairMembership(p.founder, p.refused_bases, vault));
  }
  if (!p.paths.empty()) Append(failed, steps.RepairPaths(p.paths));
  const reconcile::RepairSteps::CutRequest cut = [&](std::string_view why,
                                                     const vsync::NoteID& note) {
    return vault.owed_cuts().RequestCut(why, note);
  };
  if (!p.holes.empty()) Append(failed, steps.RepairHoles(p.holes, cut));
  if (!p.recut.empty()) Append(failed, steps.RepairRecut(p.recut));
  if (!p.heavy.empty()) Append(failed, steps.RepairHeavy(p.heavy, cut));
  if (!p.refetch.empty()) {
    Append(failed, steps.RepairRefetch(p.refetch, [&] {
      return vault.sync().rounds().SyncAllFor(reconcile::kReasonDoctor, false);
    }));
  }
  if (!p.orphans.empty()) Append(failed, steps.RepairOrphans(p.orphans));
  if (!p.unbased.empty()) Append(failed, steps.RepairUnbased(p.unbased));
  if (!p.unplaced.empty()) Append(failed, vault.folders().RepairUnplaced(p.unplaced));
  if (!p.cutoffs.empty()) Append(failed, RepairCutoffs(vault, p.cutoffs));
  // Runs last and without a test for an empty list, and adds nothing to `failed`.
  steps.RepairProjections(p.projections);
  return failed;
}

void WriteJson(base::JsonWriter& w, const RepairResult& r) {
  w.BeginObject();
  w.Field("attempted", base::NullIfEmpty(r.attempted));
  w.Field("repaired", base::NullIfEmpty(r.repaired));
  w.Field("failed", base::NullIfEmpty(r.failed));
  w.Field("remaining", base::NullIfEmpty(r.remaining));
  w.EndObject();
}

std::string RepairResultJson(const RepairResult& r) {
  base::JsonWriter w("  ");
  WriteJson(w, r);
  return w.Finish().value() + "\n";
}

base::Result<RepairResult> Repair(const std::string& root, const Report& r) {
  if (!r.checked) return base::Error::New(i18n::Tr("repair needs a completed check"));
  RepairResult out;
  Report now;
  {
    // Checked again with no other program able to change the vault meanwhile; the lock goes
    // before the open, which takes it again (and fails as busy should another take it first).
    TAVRY_ASSIGN_OR_RETURN(reconcile::VaultLockPtr lock, reconcile::LockVault(root + "/.tavry"));
    // Whether there is a node is read from the open vault, so one is assumed here. A plan that is
    // empty even then holds no work, and the findings go back as they came.
    if (PlanRepairs(r, true).Empty()) {
      out.remaining = r.findings;
      return out;
    }
    // Drops what has gone away since `r` was made, so that no repair acts on an outdated finding.
    now = StillFound(r, Check(root));
    lock->Release();
  }
  auto vault = reconcile::Coordinator::Open(root, {});
  if (!vault.ok()) return base::Error::Wrap("opening the vault: ", vault.error());
  (void)(*vault)->WaitSettled();
  // Planned anew from the findings that still hold, now with the real answer about the node.
  const RepairPlan plan = PlanRepairs(now, HasNode(**vault));
  // Holds paths alone; repairs made by note show up through `failed` and `remaining`.
  out.attempted = plan.paths;
  out.failed = ApplyPlan(plan, **vault);
  auto closed = (*vault)->Close();
  // A failed close returns its error in place of the result, even when repairs were made.
  if (!closed.ok()) return base::Error::Wrap("closing the vault: ", closed.error());
  TakeSecondCheck(out, Check(root));
  return out;
}

// Needs `attempted` filled beforehand. A path counts as repaired when no finding of whatever kind
// names it now: with a.md and b.md attempted and a finding left on b.md, `repaired` gets a.md.
// `remaining` takes the whole second report, including findings that no repair was tried for.
void TakeSecondCheck(RepairResult& result, const Report& after) {
  for (const std::string& path : result.attempted) {
    const bool named = std::any_of(after.findings.begin(), after.findings.end(),
                                   [&](const Finding& f) { return f.path == path; });
    if (!named) result.repaired.push_back(path);
  }
  result.remaining = after.findings;
}

}  // namespace tavry::doctor
