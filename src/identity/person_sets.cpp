/*
 * Translates between the stored person set and the engine's narrower view of it, and runs the
 * engine's reads and edits through that translation. A load copies the stored set out into a view.
 * An update builds the view inside the read-modify-write callback, lets the edit change it, and
 * merges just the engine's fields back, so whatever the view does not carry, such as devices and
 * personal keys, stays as stored.
 */
#include "identity/person_sets.h"

#include "identity/person_lock.h"
#include "identity/person_merge.h"

namespace tavry::identity {
namespace {

reconcile::Watch ToEngine(const vsync::Watch& w) {
  return reconcile::Watch{vsync::NoteID{w.id}, w.folder, w.on, w.updated_at};
}

vsync::Watch ToStored(const reconcile::Watch& w) {
  vsync::Watch out;
  std::copy(w.id.begin(), w.id.end(), out.id.begin());
  out.folder = w.folder;
  out.on = w.on;
  out.updated_at = w.updated_at;
  return out;
}

// Writes the engine's fields of `view` back into the stored set; whether anything differs.
bool WriteBack(const reconcile::PersonSet& view, vsync::PersonSet& set) {
  bool changed = false;
  for (const reconcile::VaultEntry& e : view.vaults) {
    // Looked up afresh for each view entry, because emplace_back below may move the vector's
    // elements and leave an older pointer dangling.
    vsync::VaultEntry* stored = nullptr;
    for (vsync::VaultEntry& v : set.vaults) {
      if (v.vault_id == e.vault_id) stored = &v;
    }
    if (!stored) {
      set.vaults.emplace_back();
      stored = &set.vaults.back();
      stored->vault_id = e.vault_id;
      changed = true;
    }
    std::vector<vsync::Watch> watches;
    for (const reconcile::Watch& w : e.watches) watches.push_back(ToStored(w));
    // Compared before the assignments below overwrite the old values. Watches compare as a whole
    // vector, so the same watches in another order count as a change.
    changed = changed || stored->name != e.name || stored->prior_names != e.prior_names ||
              stored->forgotten_at != e.forgotten_at || stored->deleted_at != e.deleted_at ||
              stored->watches != watches;
    stored->name = e.name;
    stored->prior_names = e.prior_names;
    stored->forgotten_at = e.forgotten_at;
    stored->deleted_at = e.deleted_at;
    stored->watches = std::move(watches);
  }
  return changed;
}

}  // namespace

reconcile::PersonSet EngineView(const vsync::PersonSet& set) {
  reconcile::PersonSet view;
  for (const vsync::VaultEntry& v : set.vaults) {
    reconcile::VaultEntry e;
    e.vault_id = v.vault_id;
    e.name = v.name;
    e.prior_names = v.prior_names;
    e.forgotten_at = v.forgotten_at;
    e.deleted_at = v.deleted_at;
    for (const vsync::Watch& w : v.watches) e.watches.push_back(ToEngine(w));
    view.vaults.push_back(std::move(e));
  }
  return view;
}

base::Result<reconcile::PersonSet> FolderPersonSets::Load() {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, person_->IdentityDir());
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, LoadPersonSetLocked(*person_, dir));
  return EngineView(set);
}

base::Result<bool> FolderPersonSets::Update(
    const std::function<bool(reconcile::PersonSet&)>& edit) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, person_->IdentityDir());
  TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                         UpdatePersonSet(*person_, dir, [&](vsync::PersonSet& set) {
                           reconcile::PersonSet view = EngineView(set);
                           // An edit that returns false skips the write-back, and one that returns
                           // true without altering a field still yields false here.
                           return edit(view) && WriteBack(view, set);
                         }));
  return updated.saved;
}

void FolderPersonSets::Publish() {
  auto dir = person_->IdentityDir();
  // An identity folder that fails to resolve or is empty means there is no person to publish, and
  // the call ends silently.
  if (dir.ok() && !dir->empty()) PublishPersonEverywhere(*person_, *dir);
}

}  // namespace tavry::identity
