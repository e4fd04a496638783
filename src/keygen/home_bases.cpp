// Basing every note at the home generation in force: a snapshot sealed under the new key,
// recorded in the home membership document, so that a note can be taken up without the history
// sealed under older generations.
#include <chrono>
#include <memory>
#include <utility>

#include "base/log.h"
#include "keygen/home_keys.h"
#include "membership/scopes/foreign_notes.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

// The walk looks for a waiting key change or a close this often.
constexpr size_t kYieldEvery = 64;

// Another scope's reserved documents belong to that scope's own generations; the vault's own
// four are based with the home.
bool OtherScopesDoc(const vsync::NoteID& note, const vsync::ScopeID& home) {
  if (!vsync::IsScopeDoc(note)) return false;
  return note != vsync::ManifestID(home) && note != vsync::ProfilesID(home) &&
         note != vsync::PurgeID(home) && note != vsync::DerivedID(home);
}

}  // namespace

void HomeKeys::ResumeHomeBases() {
  while (!EnsureHomeBases()) {
    if (!Yield()) return;
  }
}

bool HomeKeys::EnsureHomeBases() {
  reconcile::SyncLock::Shared round = vault_.sync_lock().Share();
  base::Result<std::shared_ptr<const crdt::Doc>> doc =
      reconcile::ScopeStore::Of(vault_).Peek(vsync::kHomeManifestID);
  if (!doc.ok()) return true;
  const int64_t gen = notedoc::KeyGen(**doc);
  // Only generations within 1..65,535 name a key: a larger one is never narrowed onto another.
  if (gen <= 0 || gen > 65535 || notedoc::HomeBasesDone(**doc, uint16_t(gen))) return true;
  return RecordHomeBases(uint16_t(gen));
}

bool HomeKeys::RecordHomeBases(uint16_t gen) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  base::Result<std::vector<vsync::NoteID>> listed = docs.blobs().ListNotes();
  if (!listed.ok()) {
    base::Logf("[identity] listing the vault's notes for their bases: {}", listed.error().Text());
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::set<vsync::NoteID> foreign = membership::ForeignNotes(docs, *ring);
  const vsync::ScopeID home = vault_.VaultId();
  ForgetUnbased();
  // Reading what is recorded costs as much as a few hundred notes' bases in a large vault, so a
  // change already waiting is let in first. The store keeps one shared copy of the document per
  // revision, so the passes between two edits of it read it once.
  if (ShouldGiveWay()) return false;
  notedoc::NoteBaseMap recorded;
  if (base::Result<std::shared_ptr<const crdt::Doc>> doc = docs.Peek(vsync::kHomeManifestID);
      doc.ok()) {
    recorded = notedoc::HomeBasesAt(**doc, gen);
  }
  // Records the store's rewrites leave in step are re-stamped after the pass, so basing every
  // note does not make every note's derived record look stale.
  const reconcile::InStep in_step =
      reconcile::RingDoor::InStepWithStore(vault_, ring->StateEpoch());
  notedoc::NoteBaseMap bases;
  bool complete = true, reached_end = true;
  for (size_t i = 0; i < listed->size(); ++i) {
    if (i % kYieldEvery == 0 && ShouldGiveWay()) {
      reached_end = false;
      break;
    }
    const vsync::NoteID& note = (*listed)[i];
    const std::string hex = vsync::NoteHex(note);
    if (foreign.contains(note) || OtherScopesDoc(note, home)) continue;
    if (auto it = recorded.find(hex); it != recorded.end() && it->second.Known()) continue;
    base::Result<vsync::HistoryCuts::ScopedBase> based = docs.cuts().ScopeBase(note);
    if (!based.ok()) {
      base::Logf("[identity] basing note {} at generation {}: {}", vsync::ShortHex(note), gen,
                 based.error().Text());
      NoteWentUnbased(note, based.error().Text());
      complete = false;
      continue;
    }
    bases[hex] = {base::Hex(based->hash), vsync::FormatFrontier(based->heads)};
  }
  membership::HomeRights* rights = membership::HomeRights::Of(vault_);
  // A pass that gave way before basing anything has nothing to record, and the edit would load
  // the whole document while the waiting change still waits.
  if (rights != nullptr && (!bases.empty() || (complete && reached_end))) {
    base::Result<bool> edited =
        rights->EditStatements(std::nullopt, [&](crdt::Doc& d) -> base::Result<bool> {
          TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::SetHomeBases(d, gen, bases));
          if (complete && reached_end) {
            TAVRY_ASSIGN_OR_RETURN(bool done, notedoc::SetHomeBasesDone(d, gen));
            changed = changed || done;
          }
          return changed;
        });
    if (!edited.ok()) {
      base::Logf("[identity] recording the vault's bases at generation {}: {}", gen,
                 edited.error().Text());
    } else if (!bases.empty()) {
      base::Logf("[identity] {} note(s) based at generation {}", bases.size(), gen);
    }
  }
  reconcile::RingDoor::RestampUnchanged(vault_, in_step, ring->StateEpoch());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (took > std::chrono::seconds(1)) {
    base::Logf("[identity] based {} note(s) at generation {} in {}ms", listed->size(), gen,
               took.count());
  }
  return reached_end;
}

bool HomeKeys::ShouldGiveWay() const {
  {
    base::MutexLock lock(rot_mu_);
    if (stopped_) return true;
  }
  return vault_.sync_lock().KeyChangeWaiting();
}

std::map<vsync::NoteID, std::string> HomeKeys::UnbasedNotes() const {
  base::MutexLock lock(unbased_mu_);
  return unbased_;
}

void HomeKeys::NoteWentUnbased(const vsync::NoteID& note, const std::string& why) {
  base::MutexLock lock(unbased_mu_);
  unbased_[note] = why;
}

void HomeKeys::ForgetUnbased() {
  base::MutexLock lock(unbased_mu_);
  unbased_.clear();
}

}  // namespace tavry::keygen
