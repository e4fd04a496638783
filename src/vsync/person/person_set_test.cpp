/*
 * Checks that folding person sets gives the stated winner for each field, that a repeated merge
 * reports no change, and that three sets reach one fingerprint in several orders. Edge cases sit
 * in a table of set pairs, each with a check that one loop runs on the merged result. Further
 * tests cover key conflicts, phrases, lookups and normalising. The small builders give both sides
 * the same vault, device or organisation key, since records with different keys would sit side by
 * side and no rule would run.
 */
#include "vsync/person/person_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "vsync/person/internal/person_set_internal.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::vsync {
namespace {

using testing::FullPersonSet;
using testing::KeyOf;

const VaultID kVault{7};
const cloudproto::DeviceID kDevice{{5}};

PersonSet WithVault(VaultEntry v) {
  v.vault_id = kVault;
  PersonSet set;
  set.vaults.push_back(std::move(v));
  return set;
}

PersonSet WithDevice(PersonDevice d) {
  d.id = kDevice;
  PersonSet set;
  set.devices.push_back(std::move(d));
  return set;
}

PersonSet WithRealm(RealmEntry r) {
  PersonSet set;
  set.realms.push_back(std::move(r));
  return set;
}

// Hub and org are left at their defaults, so entries made here share one key and compete for one
// place in the list.
RealmEntry Own(uint8_t seed, int64_t created_at, uint32_t gen = 0) {
  RealmEntry r;
  r.seed = KeyOf(seed);
  r.created_at = created_at;
  r.gen = gen;
  return r;
}

struct MergeCase {
  const char* name;
  PersonSet a, b;
  std::function<void(const PersonSet&)> check;  // of a merged with b (and b with a)
  // When false, the pair is merged only as a with b, and the fingerprints of the two directions
  // are not compared.
  bool symmetric = true;
};

std::vector<MergeCase> MergeCases() {
  std::vector<MergeCase> cases;
  {
    // The held root has time 10 and stays at 10 although 5 arrives. The case runs one way because
    // b as the stored side would already hold two roots, and MergeRoots removes none.
    PersonSet a, b;
    a.roots = {RootEntry{gob::Bytes(32, 1), 10}};
    b.roots = {RootEntry{gob::Bytes(32, 1), 5}, RootEntry{gob::Bytes(31, 2), 1}};
    cases.push_back({"a root of 31 bytes is skipped, a held one keeps its time", a, b,
                     [](const PersonSet& s) {
                       ASSERT_EQ(s.roots.size(), 1u);
                       EXPECT_EQ(s.roots[0].created_at, 10);
                     },
                     false});
  }
  {
    PersonDevice stored, arriving;
    stored.updated_at = 20;
    stored.name = "mine";
    arriving.updated_at = 10;
    arriving.name = "theirs";
    arriving.box_pub = PubKey{3};
    arriving.sign_pub = gob::Bytes(32, 4);
    cases.push_back({"unknown box keys come from an older record", WithDevice(stored),
                     WithDevice(arriving),
                     [](const PersonSet& s) {
                       EXPECT_EQ(s.devices[0].box_pub, PubKey{3});
                       EXPECT_EQ(s.devices[0].sign_pub, gob::Bytes(32, 4));
                       EXPECT_EQ(s.devices[0].name, "mine");
                     },
                     false});
  }
  {
    // None of the three sets updated_at, so the stamps alone are tested. 0 against 40 gives 40, 40
    // against 50 gives 50, and added_at 5 against 3 gives 3, whichever side is stored.
    PersonDevice live, revoked, later;
    live.added_at = 5;
    revoked.added_at = 3;
    revoked.revoked_at = 40;
    later.revoked_at = 50;
    cases.push_back(
        {"a revocation stays", WithDevice(live), WithDevice(revoked), [](const PersonSet& s) {
           EXPECT_EQ(s.devices[0].revoked_at, 40);
           EXPECT_EQ(s.devices[0].added_at, 3);
         }});
    cases.push_back({"the later revocation stays", WithDevice(revoked), WithDevice(later),
                     [](const PersonSet& s) { EXPECT_EQ(s.devices[0].revoked_at, 50); }});
  }
  {
    VaultEntry early, late;
    early.deleted_at = 100;
    early.deleted_files = true;
    late.deleted_at = 200;
    late.updated_at = 300;
    late.name = "renamed";
    cases.push_back({"the earliest deletion wins and a later update keeps it", WithVault(early),
                     WithVault(late), [](const PersonSet& s) {
                       EXPECT_EQ(s.vaults[0].deleted_at, 100);
                       EXPECT_TRUE(s.vaults[0].deleted_files);
                       EXPECT_EQ(s.vaults[0].name, "renamed");
                     }});
  }
  {
    // Both rings have the same key generation, so with `forgotten` stored MergeKeys does copy the
    // master and the scope in. They are gone at the end only because MergeFrom clears forgotten
    // vaults last.
    VaultEntry forgotten, keyed;
    forgotten.updated_at = 20;
    forgotten.forgotten_at = 20;
    keyed.updated_at = 10;
    keyed.master = KeyOf(1);
    keyed.personal_key = KeyOf(2);
    keyed.scopes = {ScopeKeysWire{ScopeID{1}, 1, {{1, KeyOf(3)}}, kVault, {}, {}, 0, {}}};
    cases.push_back({"a forgotten vault keeps no keys", WithVault(forgotten), WithVault(keyed),
                     [](const PersonSet& s) {
                       EXPECT_EQ(s.vaults[0].forgotten_at, 20);
                       EXPECT_FALSE(s.vaults[0].master.has_value());
                       EXPECT_FALSE(s.vaults[0].personal_key.has_value());
                       EXPECT_TRUE(s.vaults[0].scopes.empty());
                     }});
  }
  {
    // Generation 2 replaces generation 1 whole, so the master and scope key 1 disappear although
    // `higher` has no master to offer. The founder, the last field of the scope, is empty in the
    // arriving list and is put back by KeepScopeFounders.
    VaultEntry lower, higher;
    lower.keyring.key_gen = 1;
    lower.master = KeyOf(1);
    lower.scopes = {ScopeKeysWire{ScopeID{1}, 1, {{1, KeyOf(3)}}, kVault, {}, {}, 0, {9}}};
    higher.keyring.key_gen = 2;
    higher.scopes = {ScopeKeysWire{ScopeID{1}, 2, {{2, KeyOf(4)}}, kVault, {}, {}, 0, {}}};
    cases.push_back({"the higher key generation decides the keys whole", WithVault(lower),
                     WithVault(higher),
                     [](const PersonSet& s) {
                       const VaultEntry& v = s.vaults[0];
                       EXPECT_EQ(v.keyring.key_gen, 2);
                       EXPECT_FALSE(v.master.has_value());
                       ASSERT_EQ(v.scopes.size(), 1u);
                       EXPECT_EQ(v.scopes[0].keys.count(1), 0u);
                       EXPECT_EQ(v.scopes[0].founder, gob::Bytes{9}) << "the founder held before";
                     },
                     false});
    // The same pair turned round has its own check: the stored scope list is not replaced, so the
    // arriving founder is not looked at and stays out.
    cases.push_back({"a lower key generation changes no key", WithVault(higher), WithVault(lower),
                     [](const PersonSet& s) {
                       EXPECT_FALSE(s.vaults[0].master.has_value());
                       EXPECT_EQ(s.vaults[0].scopes[0].keys.count(1), 0u);
                       EXPECT_TRUE(s.vaults[0].scopes[0].founder.empty());
                     },
                     false});
  }
  {
    // KeyOf(3) sorts below KeyOf(9). The third field of a watch is `on`: for note 1 the times are
    // 10 and 10, so the stored true stays; for note 2 the time 11 beats 10 and false arrives.
    VaultEntry a, b;
    a.personal_key = KeyOf(9);
    b.personal_key = KeyOf(3);
    b.master = KeyOf(4);
    a.watches = {Watch{NoteID{1}, false, true, 10}, Watch{NoteID{2}, false, true, 10}};
    b.watches = {Watch{NoteID{1}, false, false, 10}, Watch{NoteID{2}, false, false, 11}};
    cases.push_back({"the lower personal key, a strictly later watch", WithVault(a), WithVault(b),
                     [](const PersonSet& s) {
                       EXPECT_EQ(s.vaults[0].personal_key, KeyOf(3));
                       EXPECT_EQ(s.vaults[0].master, KeyOf(4));
                       EXPECT_TRUE(s.vaults[0].watches[0].on) << "equal times keep the stored";
                       EXPECT_FALSE(s.vaults[0].watches[1].on);
                     },
                     false});
  }
  // Age comes before the seed: 10 beats 20 although seed 9 is greater than seed 1.
  cases.push_back({"of two own organisations the earlier stays", WithRealm(Own(9, 10)),
                   WithRealm(Own(1, 20)), [](const PersonSet& s) {
                     ASSERT_EQ(s.realms.size(), 1u);
                     EXPECT_EQ(s.realms[0].seed, KeyOf(9));
                   }});
  cases.push_back({"of two made at once the lower seed stays", WithRealm(Own(9, 10)),
                   WithRealm(Own(1, 10)), [](const PersonSet& s) {
                     ASSERT_EQ(s.realms.size(), 1u);
                     EXPECT_EQ(s.realms[0].seed, KeyOf(1));
                   }});
  {
    RealmEntry current = Own(1, 10, 3), older = Own(2, 10, 1);
    current.home = NodeRef{"m.example", 1};
    current.root = KeyOf(7);
    current.pending_gen = 4;
    current.pending_seed = KeyOf(8);
    older.home = NodeRef{"a.example", 2};
    cases.push_back({"an older generation brings only a lower home", WithRealm(current),
                     WithRealm(older),
                     [](const PersonSet& s) {
                       EXPECT_EQ(s.realms[0].seed, KeyOf(1));
                       EXPECT_EQ(s.realms[0].home, (NodeRef{"a.example", 2}));
                     },
                     false});
    // The step from generation 3 to 4 names the stored seed as its previous one. Generation 4 is
    // also the pending one, so the pending fields must end empty. Neither root nor home is set
    // here, so the stored ones have to survive.
    RealmEntry newer = Own(3, 10, 4);
    newer.prev_seed = KeyOf(1);
    newer.prev_gen = 3;
    cases.push_back({"a newer generation keeps the root and clears what it reaches",
                     WithRealm(current), WithRealm(newer),
                     [](const PersonSet& s) {
                       const RealmEntry& r = s.realms[0];
                       EXPECT_EQ(r.gen, 4u);
                       EXPECT_EQ(r.seed, KeyOf(3));
                       EXPECT_EQ(r.root, KeyOf(7));
                       EXPECT_EQ(r.pending_gen, 0u);
                       EXPECT_TRUE(r.pending_seed.IsZero());
                       EXPECT_EQ(r.home.addr, "m.example");
                     },
                     false});
  }
  return cases;
}

TEST(PersonSetMerge, EdgeCasesBothWays) {
  for (const MergeCase& c : MergeCases()) {
    SCOPED_TRACE(c.name);
    PersonSet ab = c.a;
    ab.Merge(c.b);
    c.check(ab);
    EXPECT_FALSE(ab.Merge(c.b)) << "merging the same set again changes nothing";
    if (!c.symmetric) continue;
    PersonSet ba = c.b;
    ba.Merge(c.a);
    c.check(ba);
    EXPECT_EQ(ab.Fingerprint(), ba.Fingerprint());
  }
}

TEST(PersonSetMerge, ACopyChangesNothingUnlessKeysMustGo) {
  PersonSet set = FullPersonSet();
  EXPECT_FALSE(PersonSet(set).Merge(set));

  // The fixture still holds keys, and a merge with its own copy brings nothing new; the change
  // reported is the clearing of those keys by MergeFrom.
  PersonSet forgotten = set;
  forgotten.vaults[0].forgotten_at = 5;
  EXPECT_TRUE(PersonSet(forgotten).Merge(forgotten)) << "its keys are dropped";

  PersonSet retired = set;
  retired.phrases[0].retired_at = 5;
  PersonSet merged = retired;
  EXPECT_TRUE(merged.Merge(retired)) << "its writer seeds are dropped";
  EXPECT_TRUE(merged.phrases[0].writer.IsZero());
  EXPECT_TRUE(merged.phrases[0].prev_writer.IsZero());
}

// Generations 1 and 2 are held with other keys, which makes two conflicts; generation 3 is new and
// is added. The bucket admin and founder come in because the stored scope has none.
TEST(PersonSetMerge, ConflictingScopeKeysKeepTheStoredAndAreCounted) {
  VaultEntry a, b;
  a.scopes = {ScopeKeysWire{ScopeID{1}, 2, {{1, KeyOf(1)}, {2, KeyOf(2)}}, kVault, {}, {}, 0, {}}};
  b.scopes = {ScopeKeysWire{
      ScopeID{1}, 3, {{1, KeyOf(9)}, {2, KeyOf(8)}, {3, KeyOf(3)}}, kVault, {}, {5}, 2, {6}}};
  PersonSet set = WithVault(a);
  uint64_t before = ScopeKeyConflicts();
  EXPECT_TRUE(set.Merge(WithVault(b)));
  EXPECT_EQ(ScopeKeyConflicts() - before, 2u);
  const ScopeKeysWire& s = set.vaults[0].scopes[0];
  EXPECT_EQ(s.keys.at(1), KeyOf(1));
  EXPECT_EQ(s.keys.at(2), KeyOf(2));
  EXPECT_EQ(s.keys.at(3), KeyOf(3));
  EXPECT_EQ(s.gen, 3);
  EXPECT_EQ(s.bucket_admin, gob::Bytes{5});
  EXPECT_EQ(s.founder, gob::Bytes{6});
}

// Both are at generation 2 and the stored one is older, 10 against 20. Folding in the rival's
// pending fields anyway would leave the stored organisation with a pending seed that belongs to
// another.
TEST(PersonSetMerge, ALosingRivalHandsOverNoPendingGeneration) {
  RealmEntry stored = Own(1, 10, 2), rival = Own(2, 20, 2);
  rival.pending_gen = 3;
  rival.pending_seed = KeyOf(3);
  PersonSet put = WithRealm(stored);
  EXPECT_FALSE(put.PutRealm(rival));
  PersonSet merged = WithRealm(stored);
  EXPECT_FALSE(merged.Merge(WithRealm(rival)));
  EXPECT_EQ(merged.realms[0].pending_gen, 0u);
}

TEST(PersonSetMerge, PhraseRecords) {
  RecoveryPhrase live;
  live.address = PubKey{1};
  live.writer = KeyOf(5);
  live.writer_gen = 1;
  live.created_at = 10;
  RecoveryPhrase retired = live;
  retired.retired_at = 30;
  RecoveryPhrase rival = live;
  rival.writer = KeyOf(6);
  for (bool retired_first : {false, true}) {
    PersonSet set;
    set.PutPhrase(retired_first ? retired : live);
    // The result must differ from retired_first: a retirement arriving second is a change and
    // gives true, a live record arriving after it gives false.
    EXPECT_TRUE(set.PutPhrase(retired_first ? live : retired) != retired_first);
    EXPECT_EQ(set.phrases[0].retired_at, 30);
    EXPECT_TRUE(set.phrases[0].writer.IsZero());
    EXPECT_TRUE(set.LivePhrases().empty());
  }
  // Seed 6 wins over 5 in both orders, the opposite of organisations, where the lower seed stays.
  for (bool rival_first : {false, true}) {
    PersonSet set;
    set.PutPhrase(rival_first ? rival : live);
    set.PutPhrase(rival_first ? live : rival);
    EXPECT_EQ(set.phrases[0].writer, KeyOf(6)) << "of one generation the greater seed";
  }
  PersonSet set;
  set.PutPhrase(live);
  // Another maker alone is not reported as a change. A creation time of 5 against 10 is, and the
  // record ends with the maker that came with it.
  RecoveryPhrase other_maker = live;
  other_maker.created_by = cloudproto::DeviceID{{9}};
  EXPECT_FALSE(set.PutPhrase(other_maker));
  RecoveryPhrase earlier = other_maker;
  earlier.created_at = 5;
  EXPECT_TRUE(set.PutPhrase(earlier));
  EXPECT_EQ(set.phrases[0].created_by, other_maker.created_by);
}

TEST(PersonSetMerge, RandomSetsConverge) {
  std::mt19937 random(7);
  auto draw = [&](uint32_t seed) {
    // The same arguments give the same ids each time, so the three sets hold the same vaults,
    // scopes and watches, and the edits below meet a counterpart in the other sets.
    PersonSet set = testing::LargePersonSet(4, 2, 3, 1);
    // Stamps distinct across the three sets, so that no rule meets a tie.
    int64_t base = 1800000000000 + static_cast<int64_t>(seed) * 1000;
    // Offsets stay below the 1000 between two bases: seed 0 draws 1800000000000 to 1800000000999
    // and seed 1 starts at 1800000001000.
    for (VaultEntry& v : set.vaults) {
      v.updated_at = base + random() % 1000;
      v.name = "from " + std::to_string(seed);
      // Not forgotten: a forgotten entry drops its keys for good, so that the keys an entry
      // ends with depend on when it was forgotten.
      for (Watch& w : v.watches) w.updated_at = base + random() % 1000;
      v.keyring.key_gen = static_cast<uint16_t>(1 + random() % 2);
      for (ScopeKeysWire& s : v.scopes) {
        // Each set has a scope key generation of its own, 3 for seed 0 and 4 for seed 1, so no two
        // sets bring different keys for one generation.
        s.keys = {{static_cast<uint16_t>(seed + 3), KeyOf(static_cast<uint8_t>(seed))}};
      }
    }
    // Rival organisations of one generation: the oldest wins whatever the order.
    set.realms.push_back(Own(static_cast<uint8_t>(random()), base + random() % 1000));
    return set;
  };
  for (int round = 0; round < 20; ++round) {
    PersonSet sets[3] = {draw(round * 3), draw(round * 3 + 1), draw(round * 3 + 2)};
    PersonSet abc = sets[0], cba = sets[2], bca = sets[1];
    abc.Merge(sets[1]);
    abc.Merge(sets[2]);
    cba.Merge(sets[1]);
    cba.Merge(sets[0]);
    bca.Merge(sets[2]);
    bca.Merge(sets[0]);
    EXPECT_EQ(abc.Fingerprint(), cba.Fingerprint()) << round;
    EXPECT_EQ(abc.Fingerprint(), bca.Fingerprint()) << round;
    PersonSet twice = abc;
    EXPECT_FALSE(twice.Merge(sets[1])) << round;
    EXPECT_FALSE(twice.Merge(abc)) << round;
  }
}

TEST(PersonSetQueries, FindTheFirstOfTheirKey) {
  PersonSet set = FullPersonSet();
  // Shares its hub with the entry of org-1 but has no org, so a lookup by hub alone must pass over
  // the first entry of the list.
  RealmEntry hubbed = Own(3, 1);
  hubbed.hub = "hub.example";
  set.realms.push_back(hubbed);
  ASSERT_NE(set.Realm("", ""), nullptr);
  EXPECT_TRUE(set.Realm("", "")->hub.empty());
  ASSERT_NE(set.Realm("hub.example", ""), nullptr);
  EXPECT_EQ(set.Realm("hub.example", "")->seed, KeyOf(3)) << "never the entry of org-1";
  // No entry has this hub, yet org-1 is found: a given org decides alone, while without one the
  // hub has to match.
  EXPECT_EQ(set.Realm("other", "org-1")->org, "org-1");
  EXPECT_EQ(set.Realm("other", ""), nullptr);
  EXPECT_TRUE(set.Excludes(set.devices[0].id, VaultID{8}));
  EXPECT_FALSE(set.Excludes(set.devices[0].id, VaultID{9}));
  EXPECT_FALSE(set.Excludes(cloudproto::DeviceID{{1}}, VaultID{8}));
  EXPECT_EQ(set.Vault(VaultID{9})->name, "Notes");
  EXPECT_EQ(set.Vault(VaultID{1}), nullptr);
  EXPECT_EQ(set.LivePhrases().size(), 1u);

  // Generation 0 still has a previous step because prev_seed is set. Names and root belong to the
  // current seed and must not be carried over to it.
  RealmEntry gen0 = Own(1, 1);
  gen0.prev_seed = KeyOf(2);
  gen0.names.realm = PubKey{4};
  gen0.root = KeyOf(5);
  auto previous = gen0.Previous();
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->seed, KeyOf(2));
  EXPECT_EQ(previous->names, RealmNames{});
  EXPECT_TRUE(previous->root.IsZero());
  EXPECT_FALSE(Own(1, 1).Previous().has_value());
}

// Two devices of one id both stay and keep their order, while the organisations fold into one:
// created at 10 beats 20, so seed 4 is left.
TEST(PersonSetNormalize, FoldsOrganisationsOnlyAndKeepsOrderOfEquals) {
  PersonSet set;
  PersonDevice first, second;
  first.id = second.id = kDevice;
  first.name = "first";
  second.name = "second";
  set.devices = {first, second};
  set.realms = {Own(5, 20), Own(4, 10)};
  internal::Normalize(set);
  EXPECT_EQ(set.version, 1);
  ASSERT_EQ(set.devices.size(), 2u);
  EXPECT_EQ(set.devices[0].name, "first");
  ASSERT_EQ(set.realms.size(), 1u);
  EXPECT_EQ(set.realms[0].seed, KeyOf(4));
}

}  // namespace
}  // namespace tavry::vsync
