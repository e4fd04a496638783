/*
 * Builds a real vault in a test folder and lets a test put membership documents and keys straight
 * into it. The constructor stamps the folder and calls Open(), which attaches the identity, the
 * home rights and the registry; Reopen() repeats that on the same folder with the same person and
 * steps. Scope() and Hold() both derive keys through KeyOf(), so the key one stores fits the
 * document the other writes. Neither refreshes the registry: the test calls RefreshScopes()
 * itself.
 */
#include "membership/scopes/scope_vault_test_util.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {

ScopeVault::ScopeVault(std::shared_ptr<RefreshSteps> given)
    : person(vident::NewRoot().value()), steps(std::move(given)) {
  if (steps == nullptr) {
    recording = std::make_shared<RecordingSteps>();
    steps = recording;
  }
  // The folder must be stamped before Open() opens a vault from it. EXPECT is used because gtest's
  // ASSERT macros cannot return from a constructor.
  EXPECT_TRUE(reconcile::StampNewVaultFolder(dir.hidden()).ok());
  Open();
}

ScopeVault::~ScopeVault() { EXPECT_TRUE(vault->Close().ok()); }

void ScopeVault::Open() {
  reconcile::OpenOptions o = reconcile::Fast();
  // The identity depends on the vault's id, so it is made here, during the open, and before the
  // two attachments that take it.
  o.attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    identity = IdentityIn(person, v.VaultId(), reconcile::ReadDeviceFile(dir.hidden()).value());
    HomeRights::AttachTo(
        v, seams,
        HomeSelf{.id = identity->user.id.Hex(), .pinned_founder = {}, .identity = identity});
    ScopeRegistry::AttachTo(v, seams, {.identity = identity, .steps = steps, .user_in = nullptr});
  };
  vault = reconcile::OpenSettled(dir, std::move(o));
  registry = ScopeRegistry::Of(*vault);
}

void ScopeVault::Reopen() {
  EXPECT_TRUE(vault->Close().ok());
  // The pointer comes from the old vault, so it is cleared before that vault is destroyed; Open()
  // sets it anew.
  registry = nullptr;
  vault.reset();
  Open();
}

vsync::KeyringPtr ScopeVault::Ring() const { return vault->sync().CurrentKeyring(); }

base::Key32 ScopeVault::KeyOf(const vsync::ScopeID& scope) {
  base::Key32 key;
  // Repeats the 16 id bytes over the key, each XORed with 0x5a: an id starting with 0x10 gives
  // 0x4a as key bytes 0 and 16. Distinct ids give distinct keys.
  for (size_t i = 0; i < key.size(); ++i) key.data()[i] = scope[i % scope.size()] ^ 0x5a;
  return key;
}

void ScopeVault::Scope(const vsync::ScopeID& scope, const ScopeDocSpec& spec) {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(*vault);
  // Starts from the stored document, so a second call for the same scope adds to what the first
  // one wrote.
  crdt::Doc doc = docs.Load(vsync::ManifestID(scope)).value();
  if (!spec.founder.empty()) {
    ASSERT_TRUE(notedoc::SetFounder(doc, spec.founder).ok());
  }
  const notedoc::ObjId notes = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
  const notedoc::ObjId keys = notedoc::MapObj(doc, crdt::kRootObjId, "noteKeys", true)->obj;
  for (int i = 0; i < spec.notes; ++i) {
    vsync::NoteID note = scope;
    // The last two id bytes carry the index, so note 300 ends in 01 2c; ids stay distinct up to
    // 65536 notes.
    note[14] = static_cast<uint8_t>(i >> 8);
    note[15] = static_cast<uint8_t>(i);
    const std::string hex = base::Hex(note);
    const notedoc::ObjId n = notedoc::MapObj(doc, notes, hex, true)->obj;
    doc.Put(n, "addedAt", crdt::NewInt(100));
    if (spec.own_notes) {
      const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(scope, note);
      doc.Put(n, "owner", crdt::NewBytes({tag.begin(), tag.end()}));
    }
    const notedoc::ObjId k = notedoc::MapObj(doc, keys, hex, true)->obj;
    doc.Put(k, "0", crdt::NewBytes(vsync::SealTo(KeyOf(scope), KeyOf(note)).value()));
  }
  for (const vsync::NoteID& note : spec.claims) {
    const notedoc::ObjId n = notedoc::MapObj(doc, notes, base::Hex(note), true)->obj;
    doc.Put(n, "addedAt", crdt::NewInt(100));
    const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(scope, note);
    doc.Put(n, "owner", crdt::NewBytes({tag.begin(), tag.end()}));
    auto given = spec.claim_keys.find(note);
    // A claim with no key given keeps its entry in "notes" but gets none in "noteKeys".
    if (given == spec.claim_keys.end()) continue;
    const notedoc::ObjId k = notedoc::MapObj(doc, keys, base::Hex(note), true)->obj;
    // The sealed key is filed under its generation in decimal: scope generation 1 and note
    // generation 2, combined as (1 << 16) | 2, give "65538".
    doc.Put(k, std::to_string(given->second.first),
            crdt::NewBytes(vsync::SealTo(KeyOf(scope), given->second.second).value()));
  }
  doc.Commit("scope.membership", 1000);
  vsync::testing::WriteAsMember(*Ring(), scope, KeyOf(scope), [&] {
    EXPECT_TRUE(docs.Commit(doc, vsync::ManifestID(scope)).ok());
  });
}

void ScopeVault::Hold(const std::vector<vsync::ScopeID>& scopes) {
  auto held = registry->KeysFile().Update(registry->Device(), [&](HeldKeys& keys) {
    for (const vsync::ScopeID& scope : scopes) {
      vsync::ScopeKeys k;
      k.keys[0] = KeyOf(scope);
      // Replaces whatever was held for the scope, other generations included.
      keys[scope] = k;
    }
    return base::Result<bool>(true);
  });
  ASSERT_TRUE(held.ok());
}

}  // namespace tavry::membership
