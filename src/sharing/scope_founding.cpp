/*
 * Founds a scope by deriving its first key from the parent's current key and a freshly drawn scope
 * id, then storing that key, noting the child under its parent and writing the new scope's own
 * document. CreateScopeUnder gathers the id, parent, parent generation and parent key in one
 * Founded value and passes it to KeepKey and then WriteGenesis. The refusals all come before the
 * id is drawn, so a refused call changes nothing. Once the key is kept there is no rollback, and
 * the order of the steps decides what a failure leaves behind.
 */
#include "sharing/scope_founding.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"
#include "identity/child_founders.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/device_boxes.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// Runs the founding edit's steps in order: whether any changed the document; the first error.
class EditSteps {
 public:
  explicit EditSteps(crdt::Doc& doc) : doc_(doc) {}
  // Each write is called at once, not queued. After a failure the remaining writes are skipped, so
  // a chain needs no checks between its steps. Results of false, true, false leave `changed_`
  // true.
  template <typename Write>
  EditSteps& Then(Write write) {
    if (!error_) {
      base::Result<bool> did = write(doc_);
      if (did.ok())
        changed_ = changed_ || *did;
      else
        error_ = did.error();
    }
    return *this;
  }
  // An error wins over `changed_`: steps before the failing one may already have written to the
  // document, and returning the error makes the whole edit callback fail.
  base::Result<bool> Done() const {
    if (error_) return *error_;
    return changed_;
  }

 private:
  crdt::Doc& doc_;
  bool changed_ = false;
  std::optional<base::Error> error_;
};

}  // namespace

// The home scope's id is the vault id, so home is founded under like any other parent.
base::Result<vsync::ScopeID> ScopeFounding::CreateScope(const std::string& name) const {
  return CreateScopeUnder(name, vault_.VaultId());
}

base::Result<vsync::ScopeID> ScopeFounding::CreateScopeUnder(const std::string& name,
                                                             const vsync::ScopeID& parent) const {
  // Checked first because the member and device certificates both need this identity.
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  if (person == nullptr || person->Current() == nullptr) {
    return base::Error::New("this device's key file could not be read, so it has no signing key");
  }
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  Founded f;
  f.parent = parent;
  f.name = name;
  const std::optional<uint16_t> gen = ring->ScopeGenNow(parent);
  if (!gen) {
    // The master scope gets its own message: lacking its key means this is not an owner's device,
    // not that a share is missing.
    if (vsync::IsMaster(parent)) {
      return base::Error::New(
          "a folder only the owners may read can be made on an owner's device, which this is not");
    }
    return base::Error::New(
        fmt::format("this device holds no key for scope {}, so it cannot create one beneath it",
                    base::Hex(parent)));
  }
  // Fixed here once and used for the key, the parent's record, the derived-under entry and the
  // parent box. Were it read again later, a newer generation could be written down than the one
  // the key came from, and other holders would derive a different key.
  f.parent_gen = *gen;
  // Knowing the current generation does not mean having its key: a parent at generation 1 with
  // only key 0 held, and no way to derive key 1, gets this far and is refused here.
  std::optional<base::Key32> parent_key = ring->ScopeKeyAt(f.parent_gen, parent);
  if (!parent_key) {
    return base::Error::New(fmt::format("this device cannot compute scope {} at generation {}",
                                        base::Hex(parent), f.parent_gen));
  }
  f.parent_key = std::move(*parent_key);
  // The id is an input to the derivation, so two scopes with the same name and parent still get
  // different keys.
  base::RandomBytes(f.scope);
  // The 0 is the new scope's first generation and must match the number KeepKey files the key
  // under. A failure here returns before any document mentions the scope.
  TAVRY_RETURN_IF_ERROR(KeepKey(f, vsync::ScopeDerive("tavry", 0, f.parent_key, f.scope)));

  const vident::User user = person->IdentityIn(f.scope);
  base::Result<void> recorded = identity::RecordChildScopeFounded(
      vault_, parent, f.scope, 0, f.parent_gen, Bytes(user.sign_pub));
  // Founding can go on because WriteGenesis puts the parent and the generation derived under into
  // the child's own document as well.
  if (!recorded.ok()) {
    base::Logf("[scopes] recording scope {} under its parent: {}", base::Hex(f.scope),
               recorded.error().Text());
  }
  TAVRY_RETURN_IF_ERROR(WriteGenesis(f, user));
  // Pinned only once the genesis is written, so a failed edit leaves no pin. CertifiedRank later
  // certifies members from this pinned founder.
  if (membership::HomeRights* rights = membership::HomeRights::Of(vault_)) {
    rights->Pins().Pin(Bytes(user.sign_pub), f.scope);
  }
  membership::ScopeRegistry::Of(vault_)->RefreshScopes();
  return f.scope;
}

base::Result<void> ScopeFounding::KeepKey(const Founded& f, const base::Key32& key) const {
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  vsync::ScopeKeys keys;
  keys.gen = 0;
  keys.keys.emplace(0, key);
  keys.parent = f.parent;
  // Maps a generation of this scope to the parent generation it was derived from: {0, 3} would say
  // that key 0 came from the parent's key 3.
  keys.under = {{0, f.parent_gen}};
  keys.vault = vault_.VaultId();
  auto add = [&](membership::HeldKeys& held) -> base::Result<bool> {
    held[f.scope] = keys;
    return true;
  };
  // Installed under the file's lock, so that of two founders the later install holds both keys;
  // added to the installed set, so that the scopes derived through their parents stay held
  // meanwhile.
  auto install = [&ring](const membership::HeldKeys& held) {
    membership::InstallUnknownScopes(*ring, held);
  };
  auto kept = registry.KeysFile().Update(registry.Device(), add, install);
  if (!kept.ok()) return kept.error();
  return base::Ok();
}

// Relies on CreateScopeUnder having found the person. The owner and device records are built and
// signed first, then everything is written in a single edit.
base::Result<void> ScopeFounding::WriteGenesis(const Founded& f, const vident::User& user) const {
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault_);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::string hex = membership::HexScope(f.scope);
  const std::string member_id = user.id.Hex();
  // One clock reading serves the record and the certificate: `cert_at` has to equal the time
  // CertifyDevice signs, or the certificate would not verify.
  const int64_t now = base::NowUnixMillis();

  notedoc::Member founder{.id = member_id,
                          .sign_pub = Bytes(user.sign_pub),
                          .box_pub = Bytes(user.box_pub),
                          .role = "owner",
                          .added_at = now};
  // Signed last, when the other fields are filled in, because the binding is built from the
  // record. The founder certifies their own membership.
  founder.cert =
      Bytes(base::Ed25519Sign(user.sign_priv.span(), notedoc::MemberBinding(hex, founder)));

  const vsync::DeviceID device_id = person.DeviceIDIn(f.scope, vault_.DeviceId());
  const vident::DeviceKey device_key = person.DeviceKeyIn(f.scope, vault_.DeviceId());
  notedoc::Device device{.id = base::Hex(device_id),
                         .user = member_id,
                         .sign_pub = Bytes(device_key.pub),
                         .cert_at = now,
                         .platform = "linux",
                         .added_at = now};
  // The device certificate covers the box key, so the box is settled before CertifyDevice runs;
  // one added to the record afterwards would not match.
  std::array<uint8_t, 32> box_pub{};
  if (std::optional<DeviceBox> box = DeviceBoxes(vault_).BoxFor(device.id, f.scope)) {
    box_pub = box->pub;
    device.box_pub = Bytes(box->pub);
    device.box_sig = Bytes(box->sig);
  }
  device.cert = Bytes(user.CertifyDevice(device_id, device_key.pub, box_pub, now));

  // Empty on a device without the master key; the bucket-admin step is then left out and the
  // founding still succeeds.
  const std::optional<vsync::AdminKeyPair> admin = ring->AdminKey();
  const vsync::ScopeBoxPair parent_box = vsync::ScopeBox(f.parent_key);
  const vsync::VaultID vault_id = vault_.VaultId();
  return registry.EditScope(f.scope, [&](crdt::Doc& doc) -> base::Result<bool> {
    EditSteps steps(doc);
    steps.Then([&](crdt::Doc& d) { return notedoc::SetFounder(d, Bytes(user.sign_pub)); })
        .Then([&](crdt::Doc& d) { return notedoc::SetScopeID(d, hex); })
        .Then([&](crdt::Doc& d) { return notedoc::SetScopeVault(d, Bytes(vault_id)); })
        .Then([&](crdt::Doc& d) { return notedoc::SetScopeRealmClaim(d, ring->RealmClaim()); });
    if (admin) {
      steps.Then([&](crdt::Doc& d) {
        return notedoc::SetBucketAdmin(d, hex, admin->pub, 0, member_id, user.sign_priv.span());
      });
    }
    return steps.Then([&](crdt::Doc& d) { return notedoc::SetScopeName(d, f.name); })
        .Then([&](crdt::Doc& d) {
          return notedoc::SetScopeParent(d, membership::HexScope(f.parent));
        })
        .Then([&](crdt::Doc& d) { return notedoc::SetScopeDerivedUnder(d, 0, f.parent_gen); })
        .Then([&](crdt::Doc& d) {
          return notedoc::SetParentBox(d, f.parent_gen, Bytes(parent_box.pub));
        })
        .Then([&](crdt::Doc& d) { return notedoc::PutMember(d, founder); })
        .Then([&](crdt::Doc& d) { return notedoc::PutDevice(d, device); })
        .Done();
  });
}

}  // namespace tavry::sharing
