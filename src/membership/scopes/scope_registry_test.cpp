// The registry in an open vault: the stages of a refresh in their order, a nested edit folded
// into one more run, the home keys of the keys file, the vault recorded in founded scopes and
// this person's member id.
#include "membership/scopes/scope_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/crypto.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_vault_test_util.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::membership {
namespace {

using vsync::testing::Seq;

// The stage names of a stage list ("keys+admins 3ms, set 1ms").
std::vector<std::string> Names(const std::string& stages) {
  std::vector<std::string> out;
  std::stringstream in(stages);
  std::string part;
  while (std::getline(in, part, ',')) {
    // Only the last space is cut at, so "manifest cache 2ms" gives "manifest cache" and keeps its
    // inner space; the blank left after a comma, as in " set 1ms", goes first.
    part.erase(0, part.find_first_not_of(' '));
    out.push_back(part.substr(0, part.rfind(' ')));
  }
  return out;
}

// Both lists are compared element by element, so their order counts. This one holds the names the
// registry reports through LastStages; kSteps holds what the recording steps note down when they
// are called. The two overlap without matching: "set" is in the first alone, "handover" in the
// second alone.
const std::vector<std::string> kStages = {
    "keys+admins",    "generations",    "rotations", "set",   "reproject",
    "boxes",          "vaults",         "founders",  "names", "graft",
    "readonly+rekey", "manifest cache", "sweep"};
const std::vector<std::string> kSteps = {"rotations", "notices",  "boxes",    "founders", "names",
                                         "graft",     "readonly", "handover", "sweep"};

// The recorder goes on adding to one list across refreshes, so its calls are compared before the
// second refresh, while they still hold exactly one pass. LastStages tells of the latest run, so
// it can be read after two.
TEST(ScopeRegistryTest, ARefreshRunsItsStagesInOrder) {
  ScopeVault v;
  ASSERT_NE(v.registry, nullptr);
  EXPECT_EQ(v.registry->Refreshes().Runs(), 1) << "the opening refreshes once";
  EXPECT_EQ(v.recording->Calls(), kSteps);
  v.registry->RefreshScopes();
  EXPECT_EQ(v.registry->Refreshes().Runs(), 2);
  EXPECT_EQ(Names(v.registry->Refreshes().LastStages()), kStages);
}

// A stage whose own edit of a membership document asks for a refresh: the edit commits, the
// refresh it asks for runs after the current one instead of inside it.
class EditingSteps : public RecordingSteps {
 public:
  // The base call records "founders" first, then "edit" and "edited" bracket the call to
  // EditScope. A refresh run inside the edit would put its own steps between those two words.
  void PinFounders() override {
    RecordingSteps::PinFounders();
    // The registry is unset during the opening refresh, which therefore passes without an edit.
    // The flag is set before the edit, so the further run the edit asks for does not edit again
    // and the chain of refreshes ends.
    if (registry == nullptr || edited) return;
    edited = true;
    Record("edit");
    result = registry->EditScope(
        scope, [this](crdt::Doc& doc) { return notedoc::SetScopeID(doc, HexScope(scope)); });
    Record("edited");
  }
  ScopeRegistry* registry = nullptr;
  vsync::ScopeID scope = Seq<16>(3);
  bool edited = false;
  base::Result<void> result;
};

// One call to RefreshScopes must count as two runs, the requested one and the one the nested edit
// asked for. The steps object is told its registry only after the vault is open, so the opening
// refresh stays an ordinary one.
TEST(ScopeRegistryTest, ANestedEditFoldsIntoOneMoreRun) {
  auto steps = std::make_shared<EditingSteps>();
  ScopeVault v(steps);
  steps->registry = v.registry;
  v.Hold({steps->scope});  // the stage edits a scope this device holds
  // Both baselines are taken after Hold, so the runs and steps of the setup stay out of the
  // comparison.
  const int64_t runs = v.registry->Refreshes().Runs();
  const size_t before = steps->Calls().size();
  v.registry->RefreshScopes();
  ASSERT_TRUE(steps->result.ok()) << steps->result.error().Text();
  EXPECT_EQ(v.registry->Refreshes().Runs(), runs + 2);
  const std::vector<std::string> calls = steps->Calls();
  // The first run finishes its remaining stages after the edit, from "names" to "sweep", before
  // the second begins.
  std::vector<std::string> want = {"rotations", "notices", "boxes",    "founders", "edit", "edited",
                                   "names",     "graft",   "readonly", "handover", "sweep"};
  // The second run makes no edit, so it adds the plain list of steps.
  want.insert(want.end(), kSteps.begin(), kSteps.end());
  EXPECT_EQ(
      std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
      want);
  // Read from the store rather than from the edit's result, to show that the edit made in
  // mid-refresh was committed.
  auto doc = reconcile::ScopeStore::Of(*v.vault).Peek(vsync::ManifestID(steps->scope)).value();
  EXPECT_EQ(notedoc::ScopeIDHex(*doc), HexScope(steps->scope));
}

// A founder storing and installing a scope's key while a refresh that read the keys file before
// it runs: the scope stays held through that refresh's installs, and goes once the file no
// longer holds it.
class FoundingSteps : public RecordingSteps {
 public:
  // The store happens on the first call that finds a registry. The new key reaches the file and
  // the ring but not `held`, which this refresh goes on working with, so the two disagree for the
  // rest of the run.
  std::vector<vsync::ScopeID> AdoptScopeRotations(HeldKeys& held) override {
    if (registry != nullptr && !founded) {
      founded = true;
      Store([&](HeldKeys& keys) { keys[scope].keys[0] = ScopeVault::KeyOf(scope); });
    }
    return RecordingSteps::AdoptScopeRotations(held);
  }
  // Changes the keys file and, through the second callback, installs in the ring the scopes it
  // does not know yet. The first callback returns true because it has made a change to write. A
  // failed assertion here leaves only this method; the calling test goes on.
  void Store(const std::function<void(HeldKeys&)>& change) {
    const vsync::KeyringPtr ring = ring_of();
    ASSERT_TRUE(registry->KeysFile()
                    .Update(
                        registry->Device(),
                        [&](HeldKeys& keys) -> base::Result<bool> {
                          change(keys);
                          return true;
                        },
                        [&ring](const HeldKeys& keys) { InstallUnknownScopes(*ring, keys); })
                    .ok());
  }
  ScopeRegistry* registry = nullptr;
  // Asked at each Store instead of kept as a keyring, since the steps exist before the vault that
  // supplies the ring.
  std::function<vsync::KeyringPtr()> ring_of;
  vsync::ScopeID scope = Seq<16>(8);
  bool founded = false;
};

// Three refreshes follow the scope: the first began with keys that lack it, the second reads a
// file that has it, the third a file it was erased from. Only the third may drop it from the ring.
TEST(ScopeRegistryTest, AScopeAddedDuringARefreshStaysHeld) {
  auto steps = std::make_shared<FoundingSteps>();
  ScopeVault v(steps);
  steps->registry = v.registry;
  steps->ring_of = [&v] { return v.Ring(); };
  v.registry->RefreshScopes();
  ASSERT_TRUE(steps->founded);
  EXPECT_TRUE(v.Ring()->Scopes()->scopes.contains(steps->scope)) << "let go by the refresh";
  v.registry->RefreshScopes();
  EXPECT_TRUE(v.Ring()->Scopes()->scopes.contains(steps->scope)) << "the file holds it";

  // Erasing changes the file; the ring is checked only after the next refresh has compared the
  // two.
  steps->Store([&](HeldKeys& keys) { keys.erase(steps->scope); });
  v.registry->RefreshScopes();
  EXPECT_FALSE(v.Ring()->Scopes()->scopes.contains(steps->scope)) << "kept after the file let go";
}

// An edit returning false is a success without a commit, and an error comes back with its own
// text. In both cases the run count stays at its baseline and the scope's document has no heads,
// so nothing was written.
TEST(ScopeRegistryTest, AnEditThatChangesNothingOrFailsStoresNothing) {
  ScopeVault v;
  const vsync::ScopeID scope = Seq<16>(4);
  const int64_t runs = v.registry->Refreshes().Runs();
  EXPECT_TRUE(v.registry->EditScope(scope, [](crdt::Doc&) { return false; }).ok());
  // The document is altered before the error is returned, so the test also covers throwing away a
  // change already made in memory.
  const base::Result<void> failed = v.registry->EditScope(scope, [](crdt::Doc& doc) {
    (void)notedoc::SetScopeID(doc, "changed, then failed");
    return base::Result<bool>(base::Error::New("the edit failed"));
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "the edit failed");
  EXPECT_EQ(v.registry->Refreshes().Runs(), runs);
  EXPECT_FALSE(reconcile::ScopeStore::Of(*v.vault).GraphHeads(vsync::ManifestID(scope)));
}

// The home's keys are written to the keys file under the home's own id, beside a shared scope's.
// After the reopening they must turn up as the ring's home keys, while the scope set holds the
// shared scope alone.
TEST(ScopeRegistryTest, TheHomeOfTheKeysFileBecomesTheRingsHomeKeys) {
  ScopeVault v;
  const vsync::ScopeID home = v.vault->VaultId(), shared = Seq<16>(5);
  const vsync::ScopeKeys home_keys = v.Ring()->HomeKeys();
  ASSERT_FALSE(home_keys.keys.empty());
  // Held before its document is written, so the document is sealed under the scope's key as a
  // held scope's always is.
  v.Hold({shared});
  v.registry->RefreshScopes();
  v.Scope(shared, {.founder = {}, .notes = 3});
  ASSERT_TRUE(v.registry->KeysFile()
                  .Update(v.registry->Device(),
                          [&](HeldKeys& keys) {
                            keys[home] = home_keys;
                            return base::Result<bool>(true);
                          })
                  .ok());
  v.Reopen();
  const auto set = v.Ring()->Scopes();
  EXPECT_FALSE(set->scopes.contains(home)) << "the home never enters the scope set";
  ASSERT_TRUE(set->scopes.contains(shared));
  EXPECT_EQ(v.Ring()->HomeKeys().keys, home_keys.keys);
  // The wraps are kept by note, so the three carried notes give three entries, however many
  // generations each has.
  EXPECT_EQ(set->wraps.size(), 3u) << "the carried notes' keys opened";
}

// Two held scopes differ in their founder: one carries this user's signing key, the other 32 bytes
// of 9. The refresh writes the scope id and the vault id into the first and leaves the second
// without a vault.
TEST(ScopeRegistryTest, TheVaultIsRecordedInScopesThisPersonFounded) {
  ScopeVault v;
  const vsync::ScopeID mine = Seq<16>(6), theirs = Seq<16>(7);
  const std::array<uint8_t, 32>& me = v.identity->user.sign_pub;
  v.Scope(mine, {.founder = {me.begin(), me.end()}, .notes = 0});
  v.Scope(theirs, {.founder = std::vector<uint8_t>(32, 9), .notes = 0});
  v.Hold({mine, theirs});
  v.registry->RefreshScopes();
  vsync::DocStore& docs = reconcile::ScopeStore::Of(*v.vault);
  const vsync::VaultID vault = v.vault->VaultId();
  auto founded = docs.Peek(vsync::ManifestID(mine)).value();
  EXPECT_EQ(notedoc::ScopeIDHex(*founded), HexScope(mine));
  EXPECT_EQ(notedoc::ScopeVault(*founded), std::vector<uint8_t>(vault.begin(), vault.end()));
  auto other = docs.Peek(vsync::ManifestID(theirs)).value();
  EXPECT_TRUE(notedoc::ScopeVault(*other).empty()) << "not this person's to record";
  EXPECT_EQ(v.registry->ScopeMemberID(mine), v.identity->user.id.Hex());
}

// A rotation offered to this device: the scope gains generation 1 once.
class RotatingSteps : public RecordingSteps {
 public:
  // Changes `held` in place and returns the scopes that gained a key. A scope not held, or one
  // that has generation 1 already, gives an empty list, so later refreshes report no new rotation.
  // The base call is there to record the step; its result is not used.
  std::vector<vsync::ScopeID> AdoptScopeRotations(HeldKeys& held) override {
    RecordingSteps::AdoptScopeRotations(held);
    auto it = held.find(scope);
    if (it == held.end() || it->second.keys.contains(1)) return {};
    it->second.keys[1] = vsync::testing::Key(77);
    // The current generation moves together with the new key, as `gen` is the number under which
    // the current key is looked up.
    it->second.gen = 1;
    return {scope};
  }
  vsync::ScopeID scope = Seq<16>(9);
};

// The rotation must reach the ring and the keys file, and its rekeying must be recorded once over
// all runs so far.
TEST(ScopeRegistryTest, ARotationTakenUpIsKeptAndItsNotesRekeyed) {
  auto steps = std::make_shared<RotatingSteps>();
  ScopeVault v(steps);
  const vsync::ScopeID other = Seq<16>(10);
  v.Hold({steps->scope});
  v.registry->RefreshScopes();
  EXPECT_EQ(v.Ring()->ScopeKeysFor(steps->scope)->gen, 1);
  const HeldKeys stored = v.registry->KeysFile().Load(v.registry->Device());
  EXPECT_EQ(stored.at(steps->scope).keys.at(1), vsync::testing::Key(77));
  const std::vector<std::string> calls = steps->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "rekey " + HexScope(steps->scope)), 1);
  // A key another writer stored since stays through the next refresh.
  v.Hold({other});
  v.registry->RefreshScopes();
  EXPECT_TRUE(v.registry->KeysFile().Load(v.registry->Device()).contains(other));
}

TEST(ScopeRegistryTest, ANoteWhoseOwnerChangesWaitsForTheNextReprojection) {
  ScopeVault v;
  const vsync::ScopeID scope = Seq<16>(8);
  v.Hold({scope});
  v.registry->RefreshScopes();
  // Written after the last refresh, so the next one is the first to see these claims and both
  // notes change owner in it.
  v.Scope(scope, {.founder = {}, .notes = 2, .own_notes = true});
  v.registry->RefreshScopes();
  const std::map<vsync::NoteID, vsync::ScopeID> owners = v.Ring()->NoteOwners();
  ASSERT_EQ(owners.size(), 2u) << "notes not held yet go to the scope that claims them";
  std::vector<vsync::NoteID> moved;
  for (const auto& [note, owner] : owners) {
    EXPECT_EQ(owner, scope);
    moved.push_back(note);
  }
  // The owners come from a map, so `moved` is in ascending note id, and the pending list has to
  // match that order.
  EXPECT_EQ(v.registry->Reowned(), moved);
  // The owners are the same as before this refresh, so the list neither grows nor is emptied; only
  // ReprojectPending clears it.
  v.registry->RefreshScopes();
  EXPECT_EQ(v.registry->Reowned(), moved) << "nothing new to add";
  v.registry->ReprojectPending();  // neither has a path here: dropped
  EXPECT_TRUE(v.registry->Reowned().empty());
}

}  // namespace
}  // namespace tavry::membership
