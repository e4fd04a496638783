/*
 * Swaps key rings and carries record stamps over to a new epoch. The result of InStepWithStore is
 * the evidence RestampUnchanged works from, so it has to be taken before the chunks are rewritten.
 */
#include "reconcile/coordinator/ring_door.h"

#include <algorithm>
#include <utility>

#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {
namespace {

// Takes copies, so sorting leaves the callers' lists as they were.
bool SameHeads(vsync::Heads a, vsync::Heads b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

vsync::KeyringPtr RingDoor::Current(Coordinator& vault) { return vault.cx_->ring.Load(); }

void RingDoor::Install(Coordinator& vault, vsync::KeyringPtr ring) {
  VaultContext& cx = *vault.cx_;
  // Kept by the live ring before the store reaches it through a plain reference.
  cx.ring = ring;
  cx.docs->ring().UseKeys(*ring);
}

void RingDoor::Adopt(Coordinator& vault, vsync::KeyringPtr ring) {
  vault.cx_->ring = std::move(ring);
}

InStep RingDoor::InStepWithStore(Coordinator& vault, const std::optional<StoreEpoch>& epoch) {
  VaultContext& cx = *vault.cx_;
  InStep out;
  for (const auto& [note, record] : cx.states.All()) {
    if (!record.stamp.Valid() || (epoch && record.stamp.epoch != *epoch)) continue;
    // Asked for under the record's own epoch, so that a difference in epoch alone does not make
    // the stamps unequal.
    const vsync::StoreStamp now = cx.blobs->Stamp(note, record.stamp.epoch);
    if (now.Valid() && now == record.stamp) out.emplace(note, record.stamp);
  }
  return out;
}

void RingDoor::RestampUnchanged(Coordinator& vault, const InStep& before, const StoreEpoch& epoch) {
  VaultContext& cx = *vault.cx_;
  for (const auto& [note, stamp] : before) {
    std::optional<NoteRecord> record = cx.states.Get(note);
    // A record removed or given another stamp since `before` was taken is passed over.
    if (!record || record->stamp != stamp) continue;
    const vsync::StoreStamp now = cx.blobs->Stamp(note, epoch);
    if (!now.Valid()) continue;
    base::Result<vsync::Heads> heads = cx.docs->HeadsOf(note);
    // Heads decide whether the history is the same: {a, b} matches {b, a}, but {a, c} keeps its
    // old stamp.
    if (!heads.ok() || !SameHeads(*heads, record->heads)) continue;
    cx.states.Restamp(note, stamp, now);
  }
}

}  // namespace tavry::reconcile
