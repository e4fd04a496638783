/*
 * Opens the scope keys that other devices sealed to this device or its person, and moves the
 * vault's own notes to fresh note keys afterwards. AdoptScopeRotations walks the held scopes and
 * lets TakeOffers open what each document offers; the offers are screened through
 * RotatorAuthorized and remembered in one memo shared by the whole process. RekeyCarriedNotes is a
 * separate step for a scope that moved on: it commits the raised note generations to the home
 * document first, then hands the new keys to the carrying scopes.
 */
#include "sharing/rotation_takeup.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "identity/home_chain.h"
#include "identity/identity.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/carriers.h"
#include "sharing/device_boxes.h"
#include "sharing/key_handover.h"
#include "sharing/shared_scopes.h"
#include "vsync/ids/note_ids.h"

namespace tavry::sharing {
namespace {

// Held keys are indexed by uint16_t, so a larger generation would wrap in the cast: 65537 would
// pass for generation 1.
constexpr int64_t kLastGeneration = 65535;

std::string Short(base::ByteSpan id) { return base::Hex(id.first(4)); }

using Offers = std::map<int64_t, notedoc::ScopeKeyOffer>;

// The offers each state of a scope's membership document makes to one set of names, kept while
// the store hands out that same state: every refresh asks again, and the signatures and
// certificate chains behind an offer take far longer to check than the key takes to open.
class OfferMemo {
 public:
  // On reaching this many entries the whole memo is emptied, which costs a fresh check of each
  // document and loses nothing else.
  static constexpr size_t kCap = 4096;

  // Never deleted, so threads still running at exit can go on using it.
  static OfferMemo& Shared() {
    static OfferMemo* memo = new OfferMemo();
    return *memo;
  }

  std::shared_ptr<const Offers> OffersOf(const std::shared_ptr<const crdt::Doc>& doc,
                                         const vsync::ScopeID& scope,
                                         const std::vector<std::string>& names) {
    const std::pair<const crdt::Doc*, vsync::ScopeID> at{doc.get(), scope};
    {
      base::MutexLock lock(mu_);
      auto it = kept_.find(at);
      // The address alone proves nothing, since a new document may be allocated where a freed one
      // stood. The weak pointer must still lead to this very document, and the names must match
      // because the offers were picked for them.
      if (it != kept_.end() && it->second.doc.lock() == doc && it->second.names == names) {
        return it->second.offers;
      }
    }
    // Worked out without the lock, so callers asking about other scopes do not wait for the
    // signature checks. Two threads may do the same work at once; the later result then replaces
    // an equal one.
    auto offers = std::make_shared<const Offers>(notedoc::AdoptableScopeKeysFor(
        *doc, membership::HexScope(scope), names, RotatorAuthorized(*doc, scope)));
    base::MutexLock lock(mu_);
    if (kept_.size() >= kCap) kept_.clear();
    kept_.insert_or_assign(at, Kept{doc, names, offers});
    return offers;
  }

 private:
  struct Kept {
    // The state read; once it is gone its address may name another, which this tells apart.
    std::weak_ptr<const crdt::Doc> doc;
    std::vector<std::string> names;
    // Shared with the callers, who may still be reading the offers when the memo is emptied or the
    // entry replaced.
    std::shared_ptr<const Offers> offers;
  };
  base::Mutex mu_;
  std::map<std::pair<const crdt::Doc*, vsync::ScopeID>, Kept> kept_ ABSL_GUARDED_BY(mu_);
};

}  // namespace

std::function<bool(const std::string& by)> RotatorAuthorized(const crdt::Reader& doc,
                                                             const vsync::ScopeID& scope) {
  notedoc::ByteString founder = notedoc::Founder(doc);
  // Any other length, an empty value included, counts as having no founder.
  if (founder.size() != 32) return [](const std::string&) { return false; };
  const std::string founder_id = notedoc::UserIDHex(founder);
  // The function keeps a reference to the document but its own copies of the rest, so the document
  // must outlive it.
  return [&doc, scope_hex = base::Hex(scope), founder = std::move(founder), founder_id,
          redeemed = identity::LinkRedemption(scope)](const std::string& by) {
    return notedoc::VerifyMemberChain(doc, scope_hex, founder, founder_id, redeemed, by);
  };
}

std::vector<vsync::ScopeID> RotationTakeUp::AdoptScopeRotations(membership::HeldKeys& held) const {
  const identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  // TakeOffers dereferences the person without checking, so this test has to come before the walk.
  if (person == nullptr || person->Current() == nullptr) return {};
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  const vsync::ScopeID home = vault_.VaultId();
  std::vector<vsync::ScopeID> gained;
  // Entries are changed in place and none is added: a scope missing from the map gains nothing,
  // even if its document offers this device a key.
  for (auto& [scope, keys] : held) {
    if (scope == home) continue;
    auto doc = docs.Peek(membership::ManifestOf(home, scope));
    if (!doc.ok()) continue;
    if (TakeOffers(*doc, scope, keys)) gained.push_back(scope);
  }
  return gained;
}

bool RotationTakeUp::TakeOffers(const std::shared_ptr<const crdt::Doc>& doc,
                                const vsync::ScopeID& scope, vsync::ScopeKeys& keys) const {
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault_);
  const vident::User user = person.IdentityIn(scope);
  const std::string member = user.id.Hex();
  const std::vector<std::string> names = DeviceBoxes(vault_).Addressees(doc.get(), scope);
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  const vsync::DeviceFile device = registry != nullptr ? registry->Device() : vsync::DeviceFile{};
  const std::shared_ptr<const Offers> offers = OfferMemo::Shared().OffersOf(doc, scope, names);
  bool took = false;
  for (const auto& [gen, offer] : *offers) {
    // The range test must precede the casts to uint16_t. A generation already held is passed over
    // before anything is opened, which is what keeps its key from being replaced.
    if (gen < 1 || gen > kLastGeneration || keys.keys.contains(uint16_t(gen))) continue;
    std::optional<base::SecretBytes> opened;
    // The recipient name decides the key pair: the member id means the person's identity, anything
    // else this device's own pair for the scope.
    if (offer.to == member) {
      opened = base::SealedBoxOpen(offer.sealed, user.box_pub, user.box_priv.span());
    } else {
      auto [pub, priv] = identity::ScopeDeviceBox(device, scope);
      opened = base::SealedBoxOpen(offer.sealed, pub, priv.span());
    }
    // The length is checked here because the copy below writes into a key of 32 bytes.
    if (!opened || opened->size() != 32) {
      base::Logf(
          "[scopes] the key offered to this device at generation {} of scope {} will not open", gen,
          Short(scope));
      continue;
    }
    if (offer.to == member) {
      base::Logf(
          "[scopes] generation {} of scope {} was sealed to this person rather than to this "
          "device, so a device revoked here can open it too",
          gen, Short(scope));
    }
    base::Key32 key;
    std::copy(opened->begin(), opened->end(), key.mutable_span().begin());
    keys.keys.emplace(uint16_t(gen), std::move(key));
    // An offer may fill a gap below the current generation: with 4 held, taking 1 and 3 leaves the
    // current one at 4.
    keys.gen = std::max(keys.gen, uint16_t(gen));
    took = true;
  }
  return took;
}

base::Result<void> RotationTakeUp::RekeyCarriedNotes(const vsync::ScopeID& scope) const {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  const vsync::ScopeID home = vault_.VaultId();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                         docs.Peek(membership::ManifestOf(home, scope)));
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  std::vector<vsync::NoteID> own;
  int foreign = 0;
  for (const auto& [hex, entry] : notedoc::ScopeNotes(*doc)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    // Skipped before ownership is looked at, so the count of foreign notes covers live notes with
    // readable ids and no assets.
    if (!entry.Live() || entry.IsAsset() || !note) continue;
    if (ring->ScopeOf(*note) == home) {
      own.push_back(*note);
    } else {
      ++foreign;
    }
  }
  if (foreign > 0) {
    base::Logf(
        "[scopes] scope {} carries {} note(s) this vault does not own; only their owner can move "
        "them off the key the removed member holds",
        Short(scope), foreign);
  }
  if (own.empty()) return base::Ok();
  std::map<vsync::NoteID, uint16_t> raised;
  // One edit for every note, so a removed member never sees half the notes moved; the edit's
  // commit refreshes the scopes, and so the ring knows the new note generations.
  TAVRY_RETURN_IF_ERROR(membership::ScopeRegistry::Of(vault_)->EditScope(
      home, [&](crdt::Doc& d) -> base::Result<bool> {
        // Emptied first, so that running the function again would not keep generations from an
        // earlier run.
        raised.clear();
        for (const vsync::NoteID& note : own) {
          TAVRY_ASSIGN_OR_RETURN(int64_t gen, notedoc::BumpNoteGeneration(d, base::Hex(note)));
          raised[note] = uint16_t(gen);
        }
        return true;
      }));
  const KeyHandover keys(vault_);
  SharedScopes* shared = SharedScopes::Of(vault_);
  std::optional<base::Error> first;
  for (const auto& [note, gen] : raised) {
    std::vector<vsync::ScopeID> carriers;
    if (shared != nullptr) carriers = shared->carriers().ScopesCarrying(note);
    // The carrier index may be absent or may not list this scope, yet its document was just seen
    // to carry the note. Searching first avoids handing the same key over twice.
    if (std::find(carriers.begin(), carriers.end(), scope) == carriers.end()) {
      carriers.push_back(scope);
    }
    for (const vsync::ScopeID& carrier : carriers) {
      base::Result<void> handed = keys.HandNoteKey(gen, note, carrier);
      // The raised generations are already committed by now, so a failure here does not undo them,
      // and stopping would leave the remaining scopes without the new key.
      if (handed.ok()) continue;
      base::Logf("[scopes] re-keying note {} for scope {}: {}", Short(note), Short(carrier),
                 handed.error().Text());
      if (!first) first = handed.error();
    }
  }
  if (first) return *first;
  return base::Ok();
}

}  // namespace tavry::sharing
