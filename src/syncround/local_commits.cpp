// What this vault's commits and sessions leave for other devices: the poke through the node for
// the devices without a live session and for the devices of the shared scopes whose own
// documents a commit changed, and the change journal's catch-up for a device whose session came
// back.
#include <optional>
#include <set>

#include "base/log.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vlog/vlog.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {

int64_t VaultRound::NowMillis() const { return vault_.sync().clock().UnixMillis(); }

bool VaultRound::AnyDeviceWithoutSession() const { return !EveryDeviceHeld().has_value(); }

void VaultRound::OwePokesFor(const vsync::NoteID& note) {
  if (!vsync::IsScopeDoc(note)) return;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr || ring->Scopes() == nullptr) return;
  for (const auto& [scope, keys] : ring->Scopes()->scopes) {
    if (scope == ring->HomeScope()) continue;
    for (const vsync::ScopeDocKind& kind : vsync::kScopeDocKinds) {
      if (vsync::ScopeDocID(kind.label, scope, vsync::ScopeDocPrefix(kind.tag)) != note) continue;
      base::MutexLock lock(poke_mu_);
      scopes_owed_poke_.insert(scope);
    }
  }
}

void VaultRound::PokeDevices() {
  if (stopped_) return;
  const reconcile::NodeSync::NodeSnapshot snap = vault_.sync().CloudSnapshot();
  if (snap.address.empty()) return;
  if (AnyDeviceWithoutSession()) {
    if (auto poked = links_.links().CloudPoke(snap.address, snap.id, snap.device); !poked.ok()) {
      vlog::Debugf("[sync] poking the devices without a session: {}", poked.error().Text());
    }
  }
  std::set<vsync::ScopeID> scopes;
  {
    base::MutexLock lock(poke_mu_);
    scopes.swap(scopes_owed_poke_);
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  for (const vsync::ScopeID& scope : scopes) {
    std::optional<vsync::Hash32> rendezvous = ring ? ring->ScopeRendezvous(scope) : std::nullopt;
    if (!rendezvous) continue;
    auto poked = links_.links().CloudPoke(snap.address, cloudmux::Rendezvous{*rendezvous},
                                          scopes_.ScopeSelf(scope), links_.Stopping());
    if (!poked.ok()) {
      vlog::Debugf("[sync] poking the devices of scope {}: {}", vsync::ShortHex(scope),
                   poked.error().Text());
    }
  }
}

void VaultRound::WatchAndCatchUp(const SessionPtr& session, const vsync::DeviceID& device) {
  auto [notes, whole] = journal_.ChangedSince(device, NowMillis());
  // A device the journal cannot answer for (seen for the first time, or away past its window)
  // may have read the node just before the latest changes here left, while news of them found no
  // session to it: it hears of every note the journal holds, not only at its next round.
  if (!whole) notes = journal_.Recent();
  notes = NotesVisibleIn(notes, session->Scope());
  journal_.Watching(NowMillis());
  // The close ends every session after it saved the journal: those ends are not recorded.
  vault_.Background([this, session, device] {
    session->WaitDone();
    if (stopped_) return;
    journal_.SessionEnded(device, NowMillis());
    journal_.Save();
  });
  if (notes.empty()) return;
  vlog::Debugf("[sync] catch-up news of {} note(s) to device {}", notes.size(),
               vsync::ShortHex(device));
  vault_.Background([session, notes = NewsOf(std::move(notes))] { (void)session->Notify(notes); });
}

}  // namespace tavry::syncround
