/*
 * Holds a person set in memory behind one mutex and makes the stamps for its entries. Load hands
 * out a copy, and Update edits a copy that replaces the set only when the edit reports a change.
 * Publish just counts its calls.
 */
#include "reconcile/coordinator/person_set.h"

#include <algorithm>
#include <chrono>

namespace tavry::reconcile {

const VaultEntry* PersonSet::Find(const vsync::VaultID& vault) const {
  auto it = std::find_if(vaults.begin(), vaults.end(),
                         [&](const VaultEntry& e) { return e.vault_id == vault; });
  return it == vaults.end() ? nullptr : &*it;
}

VaultEntry* PersonSet::Find(const vsync::VaultID& vault) {
  return const_cast<VaultEntry*>(std::as_const(*this).Find(vault));
}

base::Result<PersonSet> MemoryPersonSets::Load() {
  base::MutexLock guard(mu_);
  return set_;
}

base::Result<bool> MemoryPersonSets::Update(const std::function<bool(PersonSet&)>& edit) {
  base::MutexLock guard(mu_);
  PersonSet copy = set_;
  // A refused edit is dropped with the copy, whatever it had altered.
  if (!edit(copy)) return false;
  set_ = std::move(copy);
  return true;
}

void MemoryPersonSets::Publish() {
  base::MutexLock guard(mu_);
  ++published_;
}

int MemoryPersonSets::Published() const {
  base::MutexLock guard(mu_);
  return published_;
}

int64_t StampAfter(int64_t previous) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // With previous at 1000 and the clock at 990, this gives 1001, so stamps rise even when the
  // clock steps back.
  return now > previous ? now : previous + 1;
}

}  // namespace tavry::reconcile
