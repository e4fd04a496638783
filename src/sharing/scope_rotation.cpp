/*
 * Mints the next key generation of a scope, seals it to those entitled to it and records it signed
 * in the scope's membership document. Checking, minting and sealing come first and write nothing;
 * recording is the first lasting step, and leaving word at the old bucket, taking up the key and
 * rekeying the carried notes follow in that order. The minted key travels between the steps in one
 * struct, and what was held before in another. Child scopes are rotated last, each through the
 * same steps, down to a fixed depth.
 */
#include "sharing/scope_rotation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "membership/manifest_read.h"
#include "membership/rights/member_chain.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/scopes/scope_tree.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/bucketpeer/bucket_admin_at.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/device_boxes.h"
#include "sharing/rotation_address.h"
#include "sharing/rotation_takeup.h"
#include "sharing/scope_members.h"
#include "syncround/vault_round.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

// Generations are stored in 16 bits, so this is the last number that can name one.
constexpr int64_t kLastGeneration = 65535;
constexpr int kManageRank = 4;

// The first four bytes, eight hex digits, are enough for logs and errors.
std::string Short(const vsync::ScopeID& scope) { return base::Hex(std::span(scope).first(4)); }

// The form is only known at run time, so the compiler does not check it: it must hold at most one
// placeholder, filled with the short scope.
base::Error Failed(std::string_view form, const vsync::ScopeID& scope) {
  return base::Error::New(fmt::format(fmt::runtime(form), Short(scope)));
}

// The largest generation the document names within 0..65535: its rotations and `scope.keyGen`.
// A larger number names no key, so a record claiming one cannot use the scope's generations up.
int64_t RecordedGeneration(const crdt::Reader& doc) {
  // An out-of-range number counts as 0 instead of being clamped. With a recorded keyGen of 70000
  // and wraps for 3 and 70000 the result is 3, and the next generation can still be minted.
  int64_t top = notedoc::KeyGen(doc);
  if (top < 0 || top > kLastGeneration) top = 0;
  for (const auto& [gen, wraps] : notedoc::ScopeKeyWraps(doc)) {
    if (gen <= kLastGeneration) top = std::max(top, gen);
  }
  return top;
}

// What step 6 notes of the scope before anything changes.
struct Previous {
  // Filled in before the new key exists. The previous bucket has to be addressed later, when the
  // document already names the new generation.
  uint16_t gen = 0;
  std::optional<vsync::Hash32> discovery;
  std::optional<vsync::RendezvousKey> rendezvous;
};

// The new generation's key and where it came from.
struct Minted {
  uint16_t gen = 0;
  base::Key32 key;
  // The parent may be set without the generation below it: then the key is random, and the parent
  // has to be reached by a box of its own. The generation is never set without the parent, so code
  // that finds it may dereference both.
  std::optional<vsync::ScopeID> parent;
  std::optional<uint16_t> parent_gen;  // set when derived
};

// Lives for one call of RotateScopeKey, cascade included. The person may be null, so Rotate checks
// for it before any other step uses it.
class Rotation {
 public:
  explicit Rotation(reconcile::Coordinator& vault)
      : vault_(vault),
        registry_(*membership::ScopeRegistry::Of(vault)),
        person_(identity::PersonInVault::Of(vault)) {}

  // An error up to and including Mint or Seal leaves everything as it was. Once Record has
  // succeeded, a later error comes back with the new wrap already in the document. from_cascade
  // keeps a child's rotation from starting a cascade of its own, since Cascade walks further down
  // itself.
  base::Result<void> Rotate(const vsync::ScopeID& scope, bool from_cascade) {
    if (person_ == nullptr || person_->Current() == nullptr) {
      return base::Error::New(std::string(membership::kNoSigningKey));
    }
    // The vault's own id is accepted and left alone, so callers need not sort it out first.
    if (scope == vault_.VaultId()) return base::Ok();
    TAVRY_ASSIGN_OR_RETURN(const Previous previous, HeldNow(scope));
    // This copy is only read, for the rank, the generations and the addressees. Record makes its
    // changes through the registry, on the document as it stands then.
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, reconcile::ScopeStore::Of(vault_).Load(
                                              membership::ManifestOf(vault_.VaultId(), scope)));
    const vident::User self = person_->IdentityIn(scope);
    const std::string member = self.id.Hex();
    if (CertifiedRank(vault_, doc, member, scope) < kManageRank) {
      return Failed("this device may not rotate the key of scope {}: it is not an admin there",
                    scope);
    }
    TAVRY_ASSIGN_OR_RETURN(Minted minted, Mint(doc, previous, scope));
    TAVRY_ASSIGN_OR_RETURN(notedoc::ScopeKeyWrap wrap, Seal(doc, minted, scope));
    // The binding is computed from the wrap as it stands, so the signer, the time and the sealed
    // boxes must be filled in before the signature is made; the signature itself is added last.
    wrap.by = member;
    const auto sig = base::Ed25519Sign(self.sign_priv.span(),
                                       notedoc::ScopeKeyWrapBinding(base::Hex(scope), wrap));
    wrap.sig.assign(sig.begin(), sig.end());
    TAVRY_RETURN_IF_ERROR(Record(wrap, minted, member, self, scope));
    if (minted.parent_gen) RecordUnderParent(minted, scope);
    // Must follow Record, so that the manifest left at the old bucket contains the new wrap. A
    // scope whose previous bucket is not known here skips the step.
    if (previous.discovery && previous.rendezvous) LeaveBehind(previous, scope);
    TAVRY_RETURN_IF_ERROR(TakeUp(minted.gen, scope));
    TAVRY_RETURN_IF_ERROR(RotationTakeUp(vault_).RekeyCarriedNotes(scope));
    // Children come after the take-up, because their new keys may be derived from the generation
    // this scope has just gained.
    if (!from_cascade) Cascade(0, scope);
    return base::Ok();
  }

 private:
  // Step 3 and step 6: the held entry's current generation, its key, and the previous bucket.
  base::Result<Previous> HeldNow(const vsync::ScopeID& scope) const {
    const membership::HeldKeys held = registry_.KeysFile().Load(registry_.Device());
    auto entry = held.find(scope);
    if (entry == held.end()) return Failed("this device is not in scope {}", scope);
    // An entry can name a current generation without holding its key. Rotating from there is
    // refused rather than started.
    if (!entry->second.keys.contains(entry->second.gen)) {
      return Failed("scope {} has no current key here", scope);
    }
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    return Previous{.gen = entry->second.gen,
                    .discovery = ring->ScopeRendezvous(scope),
                    .rendezvous = ring->RendezvousKeyFor(scope)};
  }

  // Steps 7 to 9.
  base::Result<Minted> Mint(const crdt::Reader& doc, const Previous& previous,
                            const vsync::ScopeID& scope) const {
    // Both sources count, since either may be ahead: holding 5 while the document records 7 gives
    // 8, and holding 7 while it records 5 gives 8 as well. This keeps a generation known here or
    // recorded there from being minted again.
    const int64_t next = std::max<int64_t>(previous.gen, RecordedGeneration(doc)) + 1;
    // Tested in 64 bits, before the cast below could wrap 65536 round to 0.
    if (next > kLastGeneration) return Failed("scope {} has exhausted its key generations", scope);
    Minted minted;
    minted.gen = uint16_t(next);
    minted.parent = membership::ParseScope(notedoc::ScopeParent(doc));
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    std::optional<membership::DerivedKey> derived;
    // Derivation from the parent is preferred, as whoever holds the parent's key can then work out
    // this one. It yields nothing when the ring cannot supply what is needed, and the key is then
    // random.
    if (minted.parent)
      derived = membership::DeriveNextScopeKey(*ring, *minted.parent, minted.gen, scope);
    if (derived) {
      minted.key = std::move(derived->key);
      minted.parent_gen = derived->parent_gen;
    } else {
      base::RandomBytes(minted.key.mutable_span());
    }
    return minted;
  }

  // Steps 10 to 12: the wrap sealed to every addressee, checked to reach this device.
  base::Result<notedoc::ScopeKeyWrap> Seal(const crdt::Doc& doc, const Minted& minted,
                                           const vsync::ScopeID& scope) const {
    // A random id tells this rotation apart from another device's that mints the same generation
    // at the same time.
    std::array<uint8_t, 16> rotation{};
    base::RandomBytes(rotation);
    notedoc::ScopeKeyWrap wrap;
    wrap.gen = minted.gen;
    wrap.rotation = base::Hex(rotation);
    wrap.at = base::NowUnixMillis();
    // Adds one addressee to the wrap, and is shared by the members' boxes and the parent's. A name
    // sealed twice keeps the later box.
    auto seal = [&](const std::string& to, BoxKey box) -> base::Result<void> {
      wrap.to[to] = base::SealedBoxSeal(minted.key.span(), box);
      return base::Ok();
    };
    // A member record no certificate chain reaches is nobody's word: it gets no key.
    membership::HomeRights* home = membership::HomeRights::Of(vault_);
    // The pin anchors the chain of certificates. Without rights here or a pin for this scope, an
    // empty one is passed on.
    const std::set<std::string> certified = membership::rights::CertifiedMembers(
        membership::ReadMembership(doc),
        home != nullptr ? home->Pins().Pinned(scope).value_or(membership::rights::Bytes{})
                        : membership::rights::Bytes{});
    TAVRY_RETURN_IF_ERROR(AddressRotation(doc, scope, seal, &certified));
    // Only for a key that was not derived: holders of the parent cannot compute a random one, so
    // it is sealed to the parent's box, under its own "s:" name. A missing box is logged and does
    // not stop the rotation.
    if (minted.parent && !minted.parent_gen) {
      const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
      std::optional<vsync::PubKey> box = membership::ParentBoxFor(*ring, doc, *minted.parent);
      if (box && UsableBoxKey(*box)) {
        TAVRY_RETURN_IF_ERROR(seal("s:" + base::Hex(*minted.parent), *box));
      } else {
        base::Logf(
            "[scopes] rotating scope {}: no box key for its parent is known here, so the new "
            "generation reaches this scope's members and nobody above them",
            Short(scope));
      }
    }
    // A last check before anything is recorded: at least one of this device's own names must have
    // a box with content. Otherwise the scope would move to a key that this device, having minted
    // it, could not read back from the document.
    const std::vector<std::string> mine = DeviceBoxes(vault_).Addressees(&doc, scope);
    const bool reached = std::any_of(mine.begin(), mine.end(), [&wrap](const std::string& name) {
      auto it = wrap.to.find(name);
      return !name.empty() && it != wrap.to.end() && !it->second.empty();
    });
    if (!reached) {
      return Failed("scope {}: this device is not among the addressees the rotated key reaches",
                    scope);
    }
    return wrap;
  }

  // Step 14: the one edit of the scope's membership document.
  base::Result<void> Record(const notedoc::ScopeKeyWrap& wrap, const Minted& minted,
                            const std::string& member, const vident::User& self,
                            const vsync::ScopeID& scope) const {
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    const std::string scope_hex = base::Hex(scope);
    // The wrap, the bucket admin, the derivation and the generation number go into one edit, so
    // readers do not meet a raised number without its wrap. An error from one of them ends the
    // closure before it reports a change.
    return registry_.EditScope(scope, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_ASSIGN_OR_RETURN(
          bool changed, notedoc::PutScopeKeyWrap(doc, wrap.gen, wrap.rotation, wrap.by, wrap.at,
                                                 wrap.sig, wrap.to));
      const notedoc::MemberMap members = notedoc::Members(doc);
      auto me = members.find(member);
      const std::optional<vsync::AdminKeyPair> admin =
          ring->HasMaster() ? ring->AdminKey() : std::nullopt;
      // The admin key comes from the vault's master key, so only an owner holding the master
      // records it, and only when the latest record names a different one. Repeated rotations thus
      // add no identical records.
      if (admin && me != members.end() && me->second.role == "owner") {
        const std::optional<notedoc::BucketAdminRecord> latest =
            notedoc::LatestBucketAdmin(doc, scope_hex);
        if (!latest || !std::equal(latest->pub.begin(), latest->pub.end(), admin->pub.begin(),
                                   admin->pub.end())) {
          // An Ed25519 private key here is 64 bytes, seed and public half. The span has a fixed
          // size, so the stored key must be at least that long.
          std::span<const uint8_t, 64> priv(self.sign_priv.span().data(), 64);
          TAVRY_ASSIGN_OR_RETURN(bool set, notedoc::SetBucketAdmin(doc, scope_hex, admin->pub,
                                                                   wrap.gen, member, priv));
          changed = changed || set;
        }
      }
      if (minted.parent_gen) {
        TAVRY_ASSIGN_OR_RETURN(bool under,
                               notedoc::SetScopeDerivedUnder(doc, minted.gen, *minted.parent_gen));
        changed = changed || under;
      }
      TAVRY_ASSIGN_OR_RETURN(bool raised, notedoc::SetKeyGen(doc, wrap.gen));
      return changed || raised;
    });
  }

  // Step 15: the child generation in the parent's document and the parent's box in the scope's.
  void RecordUnderParent(const Minted& minted, const vsync::ScopeID& scope) const {
    const vsync::ScopeID& parent = *minted.parent;
    const bool master = vsync::IsMaster(parent);
    const notedoc::ChildMap which =
        master ? notedoc::ChildMap::kMasterScopes : notedoc::ChildMap::kChildren;
    // A master parent has no scope document of its own; its children are listed in the vault's
    // document, under a map of their own.
    base::Result<void> recorded =
        registry_.EditScope(master ? vault_.VaultId() : parent, [&](crdt::Doc& doc) {
          return notedoc::SetChildGen(doc, which, base::Hex(scope), minted.gen, *minted.parent_gen);
        });
    if (!recorded.ok()) {
      base::Logf("[scopes] recording generation {} of scope {} under its parent: {}", minted.gen,
                 Short(scope), recorded.error().Text());
    }
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    // The parent's key is looked up at the very generation the child was derived from, not at the
    // newest one, so that box and recorded generation belong together.
    const std::optional<base::Key32> parent_key = ring->ScopeKeyAt(*minted.parent_gen, parent);
    if (!parent_key) return;
    // Only the public half leaves this function. Later rotations can seal to the parent with it
    // even where the parent's key is not held.
    const vsync::PubKey box = vsync::ScopeBox(*parent_key).pub;
    base::Result<void> published = registry_.EditScope(scope, [&](crdt::Doc& doc) {
      return notedoc::SetParentBox(doc, *minted.parent_gen,
                                   notedoc::ByteString(box.begin(), box.end()));
    });
    if (!published.ok()) {
      base::Logf("[scopes] publishing the parent's box key into scope {}: {}", Short(scope),
                 published.error().Text());
    }
  }

  // Step 16: the rotation left at the previous bucket, and that bucket listed for retiring.
  void LeaveBehind(const Previous& previous, const vsync::ScopeID& scope) const {
    const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
    reconcile::VaultRecords& records = vault_.records();
    auto manifest = records.PeekScopeManifest(scope);
    const reconcile::OwnerCheck stands = [&records, &scope](const std::string& by,
                                                            std::span<const uint8_t> sign_pub) {
      return records.OwnerStands(scope, by, sign_pub);
    };
    // The admin is looked up for the previous generation, because it has to fit the bucket being
    // left. An unreadable manifest is passed on as null, and the step continues.
    const std::vector<uint8_t> admin = reconcile::BucketAdminAt(
        ring.get(), manifest.ok() ? manifest->get() : nullptr, previous.gen, scope, stands);
    syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
    if (round == nullptr) return;
    ForwardRotation(*round, *previous.rendezvous, scope, admin);
    // Listed whether or not the forwarding worked, so a failed push does not keep the old bucket
    // off the list.
    round->orphans().list().Record(*previous.rendezvous, ring->AdminKey(), scope, admin,
                                   base::NowUnixMillis());
  }

  void ForwardRotation(syncround::VaultRound& round, const vsync::RendezvousKey& rendezvous,
                       const vsync::ScopeID& scope, const std::vector<uint8_t>& admin) const {
    const std::string address = vault_.sync().CloudSnapshot().address;
    // A vault without a node has nowhere to push to; that is not an error.
    if (address.empty()) return;
    base::Result<void> pushed = round.orphans().ForwardManifest(address, rendezvous, scope, admin);
    if (!pushed.ok()) {
      base::Logf("[scopes] leaving scope {}'s rotation at its previous rendezvous: {}",
                 Short(scope), pushed.error().Text());
    }
  }

  // Steps 17 to 19.
  base::Result<void> TakeUp(uint16_t gen, const vsync::ScopeID& scope) const {
    // Adopting works on this loaded copy and returns the scopes that gained something. The new key
    // is read back from the recorded wraps like any other device's rotation, not handed over from
    // Mint.
    membership::HeldKeys held = registry_.KeysFile().Load(registry_.Device());
    const std::vector<vsync::ScopeID> gained = RotationTakeUp(vault_).AdoptScopeRotations(held);
    if (!gained.empty()) {
      // Only the gained scopes are written over the file as it stands, so a key another writer
      // stored meanwhile stays.
      auto saved = registry_.KeysFile().Update(
          registry_.Device(), [&](membership::HeldKeys& keys) -> base::Result<bool> {
            for (const vsync::ScopeID& s : gained) keys[s] = held[s];
            return true;
          });
      if (!saved.ok()) return saved.error();
    }
    registry_.RefreshScopes();
    const membership::HeldKeys now = registry_.KeysFile().Load(registry_.Device());
    auto entry = now.find(scope);
    // Loaded again after the save, so the check covers what is really stored. Any other generation
    // than the minted one is an error, a higher one included.
    if (entry == now.end() || entry->second.gen != gen) {
      return Failed("scope {} did not take up the generation it just minted", scope);
    }
    return base::Ok();
  }

  // Goes depth first: a child is rotated, then its own children, before its next sibling. The
  // first call uses depth 0, so at most kCascadeDepth levels below the starting scope are rotated.
  void Cascade(int depth, const vsync::ScopeID& scope) {
    if (depth >= kCascadeDepth) {
      base::Logf("[scopes] the rotation cascade stopped at depth {} under scope {}", depth,
                 Short(scope));
      return;
    }
    auto doc =
        reconcile::ScopeStore::Of(vault_).Load(membership::ManifestOf(vault_.VaultId(), scope));
    // A document that cannot be loaded ends this branch quietly; the scope itself has already been
    // rotated.
    if (!doc.ok()) return;
    for (const auto& [hex, gens] : notedoc::ScopeChildren(*doc)) {
      const std::optional<vsync::ScopeID> child = membership::ParseScope(hex);
      // Skips an unreadable id and a scope listed as its own child. A longer loop of scopes naming
      // each other ends at the depth limit.
      if (!child || *child == scope) continue;
      if (base::Result<void> rotated = Rotate(*child, true); !rotated.ok()) {
        base::Logf("[scopes] cascading the rotation of scope {} into {}: {}", Short(scope),
                   Short(*child), rotated.error().Text());
        // The children of a scope that failed are not visited, while its siblings still are.
        continue;
      }
      Cascade(depth + 1, *child);
    }
  }

  reconcile::Coordinator& vault_;
  membership::ScopeRegistry& registry_;
  identity::PersonInVault* const person_;
};

}  // namespace

base::Result<void> RotateScopeKey(reconcile::Coordinator& vault, const vsync::ScopeID& scope) {
  // Failures further down the cascade are only logged, so success here speaks for the named scope
  // alone.
  return Rotation(vault).Rotate(scope, false);
}

}  // namespace tavry::sharing
