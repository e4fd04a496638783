/*
 * Opens a vault with sharing's parts attached and forges the people, scopes and certificates that
 * tests need around it. Open attaches the parts in the order they depend on each other, then keeps
 * plain pointers to two of them, which hold until Close. The membership helpers sign records with
 * private keys the test holds and write them straight into a scope's document through the
 * registry's EditScope; the home document is edited the same way, under the vault's own id. A
 * scope must have its key in the ring before its document is written, and HoldScopeFoundedBy keeps
 * to that order.
 */
#include "sharing/sharing_vault_test_util.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "sharing/limited_replica.h"
#include "sharing/scope_folders.h"

namespace tavry::sharing {

SharingDevice::SharingDevice(bool with_person, std::optional<vsync::VaultID> limited_to) {
  // Made once here and handed to every Open, so a reopened device still belongs to the same
  // person.
  if (with_person) person = std::make_shared<reconcile::PersonContext>(identity_dir.root());
  // The folder has to be a limited copy before Open reads it.
  if (limited_to) {
    vsync::LinkBody body;
    body.vault_id = *limited_to;
    EXPECT_TRUE(PrepareLimitedReplica(vault_dir.root(), body).ok());
  }
  Open();
}

// Harmless after a test has closed the device itself, as Close returns when there is no vault.
SharingDevice::~SharingDevice() { Close(); }

void SharingDevice::Open() {
  reconcile::OpenOptions o = reconcile::Fast();
  o.person = person;
  // Runs during the opening, before `vault` is assigned, so the parts are reached through `v`.
  o.attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    identity::PersonInVault& me = identity::PersonInVault::AttachTo(v, seams);
    membership::HomeSelf home = me.Self();
    // Taken out before `home` is moved into HomeRights on the next line; the registry needs it
    // further down.
    std::shared_ptr<const membership::VaultIdentity> id = home.identity;
    membership::HomeRights::AttachTo(v, seams, std::move(home));
    SharedScopes::AttachTo(v, seams);
    // New at each Open, so the recorded steps start afresh after a Reopen. The person is already
    // attached, as SharingSteps requires.
    steps = std::make_shared<SharingSteps>(v);
    membership::ScopeRegistry::AttachTo(
        v, seams,
        {.identity = std::move(id), .steps = steps, .user_in = [&me](const vsync::ScopeID& scope) {
           return me.IdentityIn(scope);
         }});
    ScopeFolders::AttachTo(v, seams);
    if (also_attach) also_attach(v, seams);
  };
  vault = reconcile::OpenSettled(vault_dir, std::move(o));
  self = identity::PersonInVault::Of(*vault);
  registry = membership::ScopeRegistry::Of(*vault);
  // As the program does before anyone is handed the vault: this person is its owner.
  membership::HomeRights::Of(*vault)->AdoptMembershipNow();
}

void SharingDevice::Close() {
  if (vault == nullptr) return;
  EXPECT_TRUE(vault->Close().ok());
  vault.reset();
  // Both point into the vault just destroyed, and stay null until the next Open.
  self = nullptr;
  registry = nullptr;
}

vsync::KeyringPtr SharingDevice::Ring() const { return vault->sync().CurrentKeyring(); }

namespace {

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// `m` with `role` in the document of `scope_hex`, certified by `by` at `at`.
notedoc::Member Certified(const std::string& scope_hex, const HomeMember& m, const std::string& by,
                          std::span<const uint8_t, 64> by_priv, const std::string& role,
                          int64_t at) {
  // The caller must pass the id and the private key of the same person as `by` and `by_priv`;
  // nothing here compares them.
  notedoc::Member rec{.id = m.id,
                      .sign_pub = Bytes(m.key.pub),
                      .box_pub = Bytes(m.box.pub),
                      .role = role,
                      .added_by = by,
                      .added_at = at};
  // Signed last, over the filled record and the scope's hex id: a field changed afterwards, or the
  // record put into another scope's document, would no longer match the certificate.
  rec.cert = Bytes(base::Ed25519Sign(by_priv, notedoc::MemberBinding(scope_hex, rec)));
  return rec;
}

}  // namespace

HomeMember NewPerson() {
  HomeMember m;
  m.key = base::Ed25519Random();
  m.box = base::X25519Random();
  m.id = notedoc::UserIDHex(m.key.pub);
  return m;
}

vsync::NoteID SharingDevice::Note(const std::string& rel, const std::string& body) {
  // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(vault->edits().CreateNote(rel, body).ok());
  return vault->notes().NoteIDForPath(rel).value();
}

void SharingDevice::CertifyAtHome(const HomeMember& m, const std::string& role, int64_t at) {
  // The home document is treated as a scope whose id is the vault's id, so the signer is this
  // person's user there.
  const vident::User owner = self->IdentityIn(vault->VaultId());
  const notedoc::Member rec = Certified(membership::HexScope(vault->VaultId()), m, owner.id.Hex(),
                                        owner.sign_priv.span(), role, at);
  // ASSERT leaves just this helper; a calling test goes on unless it checks for the failure.
  ASSERT_TRUE(registry
                  ->EditScope(vault->VaultId(),
                              [&](crdt::Doc& doc) -> base::Result<bool> {
                                // A first certificate is put, a later one replaces the member's
                                // record. AddHomeMember("writer", 1000) takes the first branch;
                                // CertifyAtHome(founder, "reader", 2000) then finds the id and
                                // takes the second.
                                if (notedoc::RawMembers(doc).count(m.id) == 0) {
                                  return notedoc::PutMember(doc, rec);
                                }
                                return notedoc::ReadmitMemberAs(doc, m.id, rec);
                              })
                  .ok());
}

HomeMember SharingDevice::AddHomeMember(const std::string& role, int64_t at) {
  HomeMember m = NewPerson();
  CertifyAtHome(m, role, at);
  return m;
}

vsync::ScopeID SharingDevice::HoldScopeFoundedBy(const std::optional<HomeMember>& founder,
                                                 const std::optional<vsync::VaultID>& in_vault,
                                                 const std::optional<base::Key32>& given) {
  // Drawn before the founder is chosen, since this person's user is looked up by scope id.
  vsync::ScopeID scope{};
  base::RandomBytes(scope);
  HomeMember by = founder ? HomeMember{founder->id, {}} : Me(scope);
  if (founder) {
    by.key.pub = founder->key.pub;
    by.key.priv = founder->key.priv;
  }
  base::Key32 key;
  if (given) {
    key = *given;
  } else {
    base::RandomBytes(key.mutable_span());
  }
  vsync::ScopeKeys keys;
  // The scope starts with one key, at generation 0.
  keys.keys.emplace(0, key);
  keys.vault = in_vault.value_or(vault->VaultId());
  // In the ring before its document is written: a scope's documents are sealed under its key.
  const vsync::KeyringPtr ring = Ring();
  // Puts the key in the device's key file and then in the live ring. The refresh below works from
  // held keys, so the scope must be among them first.
  EXPECT_TRUE(registry->KeysFile()
                  .Update(
                      registry->Device(),
                      [&](membership::HeldKeys& held) -> base::Result<bool> {
                        held[scope] = keys;
                        return true;
                      },
                      [&ring](const membership::HeldKeys& held) {
                        membership::InstallUnknownScopes(*ring, held);
                      })
                  .ok());
  // Held before its document is written, so that the document is sealed under the scope's key
  // and not under the home key a later reading of it would not try.
  EXPECT_TRUE(reconcile::Eventually([&] {
    registry->RefreshScopes();  // returns at once while one runs on another task
    // Asks for the keyring current at this try, not the `ring` taken before the update.
    return Ring()->Scopes()->scopes.contains(scope);
  }));
  const std::string hex = membership::HexScope(scope);
  // The founder certifies themselves as owner, which gives CertifyInScope a signer for further
  // members.
  const notedoc::Member owner = Certified(hex, by, by.id, by.key.priv.span(), "owner", 1000);
  EXPECT_TRUE(registry
                  ->EditScope(scope,
                              [&](crdt::Doc& doc) -> base::Result<bool> {
                                // Founder, scope id and owner go in with one edit, and the first
                                // that fails ends it with its error. The founder key written here
                                // is the public half of the pair that signed `owner`, and `hex` is
                                // the id that certificate is bound to.
                                TAVRY_RETURN_IF_ERROR(notedoc::SetFounder(doc, Bytes(by.key.pub)));
                                TAVRY_RETURN_IF_ERROR(notedoc::SetScopeID(doc, hex));
                                TAVRY_RETURN_IF_ERROR(notedoc::PutMember(doc, owner));
                                return true;
                              })
                  .ok());
  return scope;
}

void SharingDevice::Grant(const std::string& path, const vsync::ScopeID& scope) {
  const std::string folder = vault->folders().FolderIDAt(path);
  const auto me = membership::HomeRights::Of(*vault)->Identity();
  // Signs with this person's home identity, not with their user in the scope that Me(scope)
  // returns.
  const notedoc::GrantSigner sign = FolderGrantSigner(*me, membership::HexScope(scope), folder);
  ASSERT_TRUE(registry
                  ->EditScope(scope,
                              [&](crdt::Doc& doc) {
                                return notedoc::AddScopeFolder(doc, folder, base::NowUnixMillis(),
                                                               sign);
                              })
                  .ok());
}

// The user depends on the scope: the vault's id gives the home user, another id the user for that
// scope. The private halves are copied too, so the result can sign certificates.
HomeMember SharingDevice::Me(const vsync::ScopeID& scope) const {
  const vident::User user = self->IdentityIn(scope);
  HomeMember m;
  m.id = user.id.Hex();
  m.key.pub = user.sign_pub;
  m.key.priv = user.sign_priv;
  m.box.pub = user.box_pub;
  m.box.priv = user.box_priv;
  return m;
}

void SharingDevice::ListOnRoster(notedoc::Person p) {
  const HomeMember me = Me(vault->VaultId());
  p.added_by = me.id;
  // Zero stands for no time given and becomes now; a time such as 5000 set by the caller is kept.
  if (p.added_at == 0) p.added_at = base::NowUnixMillis();
  // Comes after the adder and the time are filled in, so that the signature is made over the
  // finished record.
  notedoc::SignPerson(base::Hex(vault->VaultId()), p, me.key.priv.span());
  ASSERT_TRUE(
      registry
          ->EditScope(vault->VaultId(), [&](crdt::Doc& doc) { return notedoc::PutPerson(doc, p); })
          .ok());
}

void SharingDevice::CertifyInScope(const vsync::ScopeID& scope, const HomeMember& by,
                                   const HomeMember& member, const std::string& role) {
  // The time is fixed at 1000 and the record is put without the replacing branch of CertifyAtHome,
  // so this suits a member the scope does not have yet. `by` must carry a private key.
  const notedoc::Member rec =
      Certified(membership::HexScope(scope), member, by.id, by.key.priv.span(), role, 1000);
  ASSERT_TRUE(registry
                  ->EditScope(scope,
                              [&](crdt::Doc& doc) -> base::Result<bool> {
                                return notedoc::PutMember(doc, rec);
                              })
                  .ok());
}

// `done` is asked before the first round, so a condition that already holds costs no sync. The
// deadline is looked at between passes: a pass that has begun is finished even if it runs over the
// minute, and `done` is asked once more before giving up.
bool RoundsUntil(const std::vector<SharingDevice*>& devices, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // The result of a round is dropped, because a failed one is simply tried again on the next
    // pass.
    for (SharingDevice* d : devices) {
      (void)d->vault->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false);
    }
  }
  return true;
}

}  // namespace tavry::sharing
