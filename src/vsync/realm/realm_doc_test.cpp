/*
 * Tests the realm document from its JSON form through sealing to merging and change times, along
 * with AddNode and the directory's schedule, hold and admission rules. Everything() feeds both the
 * JSON key test and the sealing round trip, so a field added to a record should be set there and
 * listed in the expected keys. The sealing tests also build boxes by hand, to reach input that
 * SealRealmDoc would not produce.
 */
#include "vsync/realm/realm_doc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vsync/realm/internal/json_read.h"
#include "vsync/realm/internal/realm_doc_json.h"
#include "vsync/realm/realm_doc_seal.h"
#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

using Bytes = std::vector<uint8_t>;

// Sets no map key: callers store the result under the same invite themselves. `updated_at` is a
// parameter because Merge decides by it alone.
RealmPerson Person(std::string invite, int64_t updated_at, std::string name = "Ann") {
  RealmPerson p;
  p.invite = invite;
  p.name = std::move(name);
  p.role = "member";
  p.updated_at = updated_at;
  return p;
}

// A document with every field of every record set.
RealmDoc Everything() {
  RealmDoc doc;
  RealmPerson p = Person("p1", 9);
  p.member = "m1";
  p.member_key = testing::Seq<32>(1);
  p.box = testing::Seq<32>(2);
  p.claim_key = testing::Seq<32>(3);
  p.kind = "service";
  p.op = "ops";
  p.nodes = {{"a.example", 443}};
  p.user = "u1";
  // A zero `ws` is left out of the JSON, so the key test expects only "addr" under pending but
  // both keys under nodes.
  p.pending = {{"b.example", 0}};
  p.link = "tavry://realm#x";
  p.email = "ann@example.org";
  p.directory = "d1";
  p.exempt = true;
  p.vaults["v1"] = {"writer", 4};
  p.invite_box = testing::Seq<32>(4);
  p.invite_seal = testing::Seq<32>(5);
  p.invite_until = 7;
  p.added_at = 1;
  p.removed_at = 8;
  doc.people["p1"] = p;
  doc.nodes = {{"n.example", 8443}};
  doc.groups["g1"] = {"g1", "Team", {"p1"}, true, 3};
  // The values are positional and must follow the declaration order of RealmDirectory; a field
  // inserted there shifts the ones after it.
  doc.directory = RealmDirectory{"nextcloud",
                                 "https://dir.example",
                                 "svc",
                                 "staff",
                                 {{"staff", "g1"}},
                                 true,
                                 "p1",
                                 30,
                                 "proposed",
                                 {"d2"},
                                 4,
                                 20,
                                 "digest",
                                 5,
                                 6};
  RealmDirectoryRun run;
  run.connector = "c";
  run.source = "s";
  run.address = "addr";
  run.people = {{"d1", "ann", "ann@example.org", "Ann", true}};
  run.groups = {{"dg", "Staff", {"d1"}}};
  run.digest = "dd";
  run.read_at = 1;
  run.last_pass = 2;
  run.waiting = "w";
  run.error = "e";
  run.added = 1;
  run.updated = 2;
  run.removed = 3;
  run.held = HeldRemovals{"hd", {"d1"}, {"Ann"}, 4};
  run.proposed = {"d3"};
  run.updated_at = 5;
  doc.directory_run = run;
  doc.services["p1"] = {"p1", "directory", "1.0", "device", true, 6, 7};
  RealmVaultEntry v;
  v.vault = "v1";
  v.name = "Notes";
  v.bytes = 100;
  v.measured_at = 1;
  v.settled_to = 2;
  v.settled_at = 3;
  v.node = {"v.example", 443};
  v.buckets = {testing::Seq<32>(6)};
  // This entry fills all five fields, while the manager entry below leaves the last three false,
  // empty and zero. The key test thus sees the same kind of entry with all its keys and with just
  // "bucket" and "pub".
  v.destroy = {{testing::Seq<32>(7), {1, 2}, true, {3}, 2}};
  v.managers = {{testing::Seq<32>(8), {4}, false, {}, 0}};
  v.master = {9, 9};
  v.master_epoch = 2;
  v.master_gen = 3;
  v.master_for = {"p1"};
  v.master_founder = "p1";
  v.claim = {5};
  v.claim_gen = 1;
  v.people["p1"] = {"writer", true, true};
  v.removed = 4;
  v.deleted = 5;
  v.updated_at = 6;
  doc.vaults["v1"] = v;
  doc.owners = {1, 2, 3};
  return doc;
}

// The keys of every object found under each path, "people.*" standing for any map key.
void CollectKeys(const internal::Json& v, const std::string& path,
                 std::map<std::string, std::set<std::string>>& out, bool map_level) {
  // Array elements share one path, so the key sets of all elements are united under "path[]".
  if (v.is_array()) {
    for (const auto& e : v) CollectKeys(e, path + "[]", out, false);
    return;
  }
  if (!v.is_object()) return;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // At a map level the keys are data, such as "p1", so they are replaced by "*" and not
    // recorded. The role of grant v1 of person p1 therefore ends up as "role" under
    // ".people.*.vaults.*".
    if (map_level) {
      CollectKeys(it.value(), path + ".*", out, false);
      continue;
    }
    out[path].insert(it.key());
    // Paths whose object is a map and not a record. A new map field has to be added here, or its
    // data keys are collected as if they were field names. The values of ".directory.groups" are
    // plain strings, so that path adds no entry of its own.
    static const std::set<std::string> kMaps = {
        ".people",          ".groups",          ".services",        ".vaults",
        ".vaults.*.people", ".people.*.vaults", ".directory.groups"};
    std::string child = path + "." + it.key();
    CollectKeys(it.value(), child, out, kMaps.count(child) > 0);
  }
}

// Compares the complete key sets, so a key that is renamed, missing or extra fails the test, at
// whatever depth it sits.
TEST(RealmDocJson, KeysAsTheFormatNamesThem) {
  std::string json = *internal::EncodeRealmDocJson(Everything());
  std::optional<internal::Json> obj = internal::ParseObject(json);
  ASSERT_TRUE(obj.has_value());
  std::map<std::string, std::set<std::string>> keys;
  CollectKeys(*obj, "", keys, false);
  const std::map<std::string, std::set<std::string>> want = {
      {"",
       {"people", "nodes", "groups", "directory", "directoryRun", "services", "vaults", "owners"}},
      {".people.*",
       {"invite",     "member",      "name",      "role",      "memberKey", "box",
        "claimKey",   "kind",        "operator",  "nodes",     "user",      "pending",
        "link",       "email",       "directory", "exempt",    "vaults",    "inviteBox",
        "inviteSeal", "inviteUntil", "addedAt",   "removedAt", "updatedAt"}},
      {".people.*.nodes[]", {"addr", "ws"}},
      {".people.*.pending[]", {"addr"}},
      {".people.*.vaults.*", {"role", "at"}},
      {".nodes[]", {"addr", "ws"}},
      {".groups.*", {"id", "name", "people", "deleted", "updatedAt"}},
      {".directory",
       {"kind", "url", "user", "scope", "groups", "removals", "runBy", "every", "admissions",
        "admit", "holdPeople", "holdPercent", "releaseHold", "reviewed", "updatedAt"}},
      {".directoryRun",
       {"connector", "source", "address", "people", "groups", "digest", "readAt", "lastPass",
        "waiting", "error", "added", "updated", "removed", "held", "proposed", "updatedAt"}},
      {".directoryRun.people[]", {"id", "login", "email", "name", "active"}},
      {".directoryRun.groups[]", {"id", "name", "members"}},
      {".directoryRun.held", {"digest", "people", "names", "at"}},
      {".services.*", {"invite", "job", "version", "atRest", "paused", "lastSeen", "updatedAt"}},
      {".vaults.*",
       {"vault",     "name",      "bytes",         "measuredAt", "settledTo", "settledAt",
        "node",      "buckets",   "destroy",       "managers",   "master",    "masterEpoch",
        "masterGen", "masterFor", "masterFounder", "claim",      "claimGen",  "people",
        "removed",   "deleted",   "updatedAt"}},
      {".vaults.*.node", {"addr", "ws"}},
      {".vaults.*.destroy[]", {"bucket", "pub", "granted", "cert", "gen"}},
      {".vaults.*.managers[]", {"bucket", "pub"}},
      {".vaults.*.people.*", {"role", "invited", "group"}},
  };
  EXPECT_EQ(keys, want);
  // Key names alone would not show a value lost on the way; decoding and comparing the whole
  // document does.
  std::optional<RealmDoc> back = internal::DecodeRealmDocJson(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, Everything());
}

TEST(RealmDocJson, EmptyValuesAndAlwaysWrittenArrays) {
  // An unset 32-byte key is written out as 32 zeros, not omitted.
  const std::string zeros = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  // "people" is written even when empty, as null; the other empty parts leave no key.
  EXPECT_EQ(*internal::EncodeRealmDocJson({}), R"({"people":null})");
  RealmDoc doc;
  doc.people["p"] = Person("p", 2);
  doc.groups["g"] = {"g", "G", {}, false, 1};
  doc.vaults["v"].vault = "v";
  // Pins which empty values stay in the text: a person's keys and "addedAt", a group's null
  // "people", a vault's "name", "node" and "updatedAt". Unset fields such as "email" or "deleted"
  // disappear. The comparison is on exact text, so key order counts too.
  EXPECT_EQ(*internal::EncodeRealmDocJson(doc),
            R"({"people":{"p":{"invite":"p","name":"Ann","role":"member","memberKey":)" + zeros +
                R"(,"box":)" + zeros + R"(,"claimKey":)" + zeros + R"(,"inviteBox":)" + zeros +
                R"(,"inviteSeal":)" + zeros +
                R"(,"addedAt":0,"updatedAt":2}},"groups":{"g":{"id":"g","name":"G","people":null,)"
                R"("updatedAt":1}},"vaults":{"v":{"vault":"v","name":"","node":{"addr":""},)"
                R"("updatedAt":0}}})");
  // Null reads as an empty map or list, an unknown key is ignored and a missing one, here the
  // group's name, is accepted.
  std::optional<RealmDoc> nulls = internal::DecodeRealmDocJson(
      R"({"people":null,"groups":{"g":{"people":null,"id":"g"}},"unknown":[1]})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_TRUE(nulls->people.empty());
  EXPECT_TRUE(nulls->groups.at("g").people.empty());
  // One bad value is enough to reject the whole document: an array in place of a map, a key of one
  // byte, 65536 where the largest 16-bit value is 65535, a fraction for an integer, and text that
  // does not decode to bytes.
  for (const char* bad : {R"({"people":[]})", R"({"people":{"p":{"memberKey":[1]}}})",
                          R"({"vaults":{"v":{"masterEpoch":65536}}})",
                          R"({"people":{"p":{"addedAt":1.5}}})", R"({"owners":"%%"})"}) {
    EXPECT_FALSE(internal::DecodeRealmDocJson(bad).has_value()) << bad;
  }
}

TEST(RealmDocSeal, GenerationBytesLeadAndBind) {
  const Realm g3 = testing::Later(3);
  // 3 × 65536 + 1: organisation generation 3, re-keyed once, hence the leading bytes 0, 3, 0, 1.
  const uint32_t gen = 196609;
  base::Result<Bytes> sealed = SealRealmDoc(g3.DocKey(gen), gen, Everything());
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(Bytes(sealed->begin(), sealed->begin() + 4), (Bytes{0, 3, 0, 1}));
  EXPECT_EQ(SealedDocGeneration(*sealed), gen);
  base::Result<RealmDoc> opened = OpenRealmDoc(*sealed, g3.DocKey(gen));
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(*opened, Everything());

  // 43 bytes is one short of generation, nonce and tag. 44 bytes passes the size check and fails
  // authentication, and the last entry is over the upper limit.
  std::vector<std::pair<std::string, Bytes>> refused = {
      {"43 bytes", Bytes(43, 0)},
      {"44 bytes of nothing", Bytes(44, 0)},
      {"over 16 MiB", Bytes(kMaxSealedRealmDoc + 1, 0)},
  };
  // The key stays the right one here, so the refusal comes from the associated data, which no
  // longer matches the generation bytes used when sealing.
  for (size_t i = 0; i < 4; ++i) {
    Bytes changed = *sealed;
    changed[i] ^= 1;
    refused.push_back({"generation byte " + std::to_string(i), changed});
  }
  for (const auto& [name, bytes] : refused) {
    base::Result<RealmDoc> r = OpenRealmDoc(bytes, g3.DocKey(gen));
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), ErrNotRealmDoc) << name;
  }
  // 196608 is 3 × 65536, the same organisation generation with other lower bits, and already gives
  // a different key. The next line keeps the document generation and changes the realm instead.
  EXPECT_EQ(OpenRealmDoc(*sealed, g3.DocKey(196608)).error(), ErrNotRealmDoc);
  EXPECT_EQ(OpenRealmDoc(*sealed, testing::Later(2).DocKey(gen)).error(), ErrNotRealmDoc);
}

TEST(RealmDocSeal, NullPeopleAndUnreadableJson) {
  const base::Key32 key = testing::Founding().DocKey(0);
  // Builds the sealed layout by hand for generation 0, so that text the encoder would never write
  // still authenticates and reaches the JSON decoder.
  auto sealed_text = [&](std::string_view json) {
    std::array<uint8_t, 24> nonce{};
    Bytes ad = base::Concat({base::Bytes("tavry/realm/doc"), Bytes{0, 0, 0, 0}});
    return base::Concat(
        {Bytes{0, 0, 0, 0}, nonce, base::XChaChaSeal(base::Bytes(json), ad, nonce, key.span())});
  };
  base::Result<RealmDoc> nulls = OpenRealmDoc(sealed_text(R"({"people":null})"), key);
  ASSERT_TRUE(nulls.ok());
  EXPECT_TRUE(nulls->people.empty());
  // Both texts decrypt correctly. The first is not JSON and the second is JSON but not an object;
  // the caller gets the same error as for a wrong key.
  EXPECT_EQ(OpenRealmDoc(sealed_text("not json"), key).error(), ErrNotRealmDoc);
  EXPECT_EQ(OpenRealmDoc(sealed_text("[]"), key).error(), ErrNotRealmDoc);
}

// A document one byte too large to open is not sealed either; one that fills the limit exactly
// seals and opens, and a well-sealed box one byte beyond it is refused.
TEST(RealmDocSeal, NothingBeyondTheLimitIsSealedOrOpened) {
  const base::Key32 key = testing::Founding().DocKey(0);
  RealmDoc doc;
  doc.people["p"] = Person("p", 1);
  // Generation, nonce and tag: 44 bytes around the JSON.
  const size_t head = 4 + 24 + 16;
  // The JSON size without the name's own characters. Since 'n' needs no escaping, each character
  // added to the name adds exactly one byte, which lets the next line fill the limit to the byte.
  const size_t base_json = internal::EncodeRealmDocJson(doc)->size() - doc.people["p"].name.size();
  doc.people["p"].name = std::string(kMaxSealedRealmDoc - head - base_json, 'n');
  base::Result<Bytes> full = SealRealmDoc(key, 0, doc);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->size(), kMaxSealedRealmDoc);
  EXPECT_EQ(*OpenRealmDoc(*full, key), doc);

  doc.people["p"].name += 'n';
  EXPECT_EQ(SealRealmDoc(key, 0, doc).error(), ErrRealmDocTooLarge);
  // SealRealmDoc refuses this document, so the box is made by hand. Its key, nonce and associated
  // data are all valid.
  std::array<uint8_t, 24> nonce{};
  Bytes ad = base::Concat({base::Bytes("tavry/realm/doc"), Bytes{0, 0, 0, 0}});
  std::string json = *internal::EncodeRealmDocJson(doc);
  Bytes over = base::Concat(
      {Bytes{0, 0, 0, 0}, nonce, base::XChaChaSeal(base::Bytes(json), ad, nonce, key.span())});
  // Confirms that the box is exactly one byte over, so that size is the only reason left for the
  // refusal.
  ASSERT_EQ(over.size(), kMaxSealedRealmDoc + 1);
  EXPECT_EQ(OpenRealmDoc(over, key).error(), ErrNotRealmDoc);

  OwnersPart part;
  // The map key alone is as long as the limit, so quotes, nonce and tag push the result past it.
  part.granted[std::string(kMaxSealedRealmDoc, 'g')] = {};
  EXPECT_EQ(SealOwnersPart(testing::Founding(), part).error(), ErrRealmDocTooLarge);
}

TEST(OwnersPart, SealedUnderTheRealmsOwnKey) {
  const Realm g2 = testing::Later(2);
  // Empty input is not an error: it stands for an owners' part with nothing in it.
  base::Result<OwnersPart> empty = OpenOwnersPart(g2, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, OwnersPart{});
  EXPECT_EQ(*internal::EncodeOwnersPartJson({}), "{}");

  OwnersPart part;
  // 2 << 16 is 131072, the first document generation of organisation generation 2.
  part.granted["p1"] = {2 << 16, testing::kUntil};
  part.protected_at["p1"] = {{"n.example", 0}};
  part.enveloped["p2"] = 2;
  part.retagged = {{"n.example", 443}};
  part.retagged_gen = 2;
  part.owners["p3"] = {testing::Seq<32>(1), testing::Seq<32>(2)};
  base::Result<Bytes> sealed = SealOwnersPart(g2, part);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(*OpenOwnersPart(g2, *sealed), part);
  // The key comes from the realm passed in, so a part sealed at generation 2 does not open with
  // the realm at generation 3.
  EXPECT_EQ(OpenOwnersPart(testing::Later(3), *sealed).error(), ErrNotRealmDoc);
  // One byte short of the 40 that an empty text would need: 24 for the nonce and 16 for the tag.
  EXPECT_EQ(OpenOwnersPart(g2, Bytes(39, 1)).error(), ErrNotRealmDoc);
  Bytes changed = *sealed;
  // The first byte belongs to the nonce here, as no generation bytes precede it.
  changed[0] ^= 1;
  EXPECT_EQ(OpenOwnersPart(g2, changed).error(), ErrNotRealmDoc);
  // The document key of the same generation is another key.
  EXPECT_FALSE(OpenRealmDoc(base::Concat({Bytes{0, 2, 0, 0}, *sealed}), g2.DocKey(2 << 16)).ok());
}

TEST(RealmDocMerge, NewerRecordsWinAndNodesUnite) {
  RealmDoc ours;
  ours.people["same"] = Person("same", 5, "ours");
  ours.people["older"] = Person("older", 5, "ours");
  ours.groups["g"] = {"g", "ours", {"a", "b"}, false, 1};
  // Both sides know "b" but with different `ws` values, which shows which one survives.
  ours.nodes = {{"b", 1}, {"d", 1}};
  ours.directory.emplace().kind = "csv";
  ours.directory->updated_at = 9;
  ours.vaults["v"].updated_at = 3;
  ours.owners = {1};
  RealmDoc theirs;
  theirs.people["same"] = Person("same", 5, "theirs");
  theirs.people["older"] = Person("older", 6, "theirs");
  theirs.people["new"] = Person("new", 1, "theirs");
  theirs.groups["g"] = {"g", "theirs", {"c"}, false, 2};
  theirs.nodes = {{"b", 2}, {"c", 2}};
  theirs.directory.emplace().kind = "nextcloud";
  theirs.directory->updated_at = 9;
  theirs.directory_run = RealmDirectoryRun{};
  theirs.services["s"].updated_at = 1;
  theirs.vaults["v"].updated_at = 2;
  theirs.owners = {2};

  ours.Merge(theirs);
  EXPECT_EQ(ours.people.at("same").name, "ours");  // equal times keep the stored record
  EXPECT_EQ(ours.people.at("older").name, "theirs");
  EXPECT_EQ(ours.people.at("new").name, "theirs");
  EXPECT_EQ(ours.groups.at("g").people, std::vector<std::string>{"c"});  // replaced whole
  // A node is identified by its address: "b" keeps our 1 although theirs says 2, and "c" is
  // inserted in sorted position.
  EXPECT_EQ(ours.nodes, (std::vector<NodeRef>{{"b", 1}, {"c", 2}, {"d", 1}}));
  EXPECT_EQ(ours.directory->kind, "csv");
  // An absent record is taken whatever its time; `updated_at` is compared only when both sides
  // have one.
  EXPECT_TRUE(ours.directory_run.has_value());
  EXPECT_EQ(ours.services.size(), 1u);
  EXPECT_EQ(ours.vaults.at("v").updated_at, 3);
  // Merge leaves `owners` alone, so the caller has to settle those bytes separately.
  EXPECT_EQ(ours.owners, Bytes{1});
}

TEST(AddNode, SortedWithoutDuplicates) {
  const std::vector<NodeRef> bd = {{"b", 1}, {"d", 1}};
  // The result is a new list plus whether the address was added; the check on `bd.size()` below
  // shows that the input stays as it was.
  auto [added, was_added] = AddNode(bd, "c", 7);
  EXPECT_TRUE(was_added);
  EXPECT_EQ(added, (std::vector<NodeRef>{{"b", 1}, {"c", 7}, {"d", 1}}));
  EXPECT_EQ(bd.size(), 2u);
  // A known address is left with its old `ws`, 1 and not 9, and reported as not added.
  auto [same, again] = AddNode(bd, "b", 9);
  EXPECT_FALSE(again);
  EXPECT_EQ(same, bd);
  // An empty address is refused, with the list returned unchanged.
  auto [unchanged, empty] = AddNode(bd, "", 9);
  EXPECT_FALSE(empty);
  EXPECT_EQ(unchanged, bd);
  EXPECT_EQ(AddNode({}, "B", 0).first, AddNode({}, "B", 0).first);
  // Addresses compare case-sensitively, so "B" and "b" are two nodes and the upper-case one sorts
  // first.
  EXPECT_EQ(AddNode({{"b", 0}}, "B", 0).first, (std::vector<NodeRef>{{"B", 0}, {"b", 0}}));
}

TEST(RealmDirectory, ScheduleHoldsAndAdmissions) {
  RealmDirectory d;
  // Zero and negative intervals both fall back to 15 minutes.
  EXPECT_EQ(d.EveryMinutes(), 15);
  d.every = -3;
  EXPECT_EQ(d.EveryMinutes(), 15);
  d.every = 60;
  EXPECT_EQ(d.EveryMinutes(), 60);
  struct Hold {
    int64_t removals, people;
    bool held;
  };
  // With the defaults, more than 5 removals or more than 10 percent hold. 6 of 1000 exceeds the
  // count; 3 of 20 is 15 percent and exceeds the share; 2 of 20 is exactly 10 percent and passes.
  // With 0 people the share is not tested.
  for (Hold h : {Hold{5, 100, false}, Hold{6, 1000, true}, Hold{3, 20, true}, Hold{2, 20, false},
                 Hold{5, 0, false}}) {
    EXPECT_EQ(d.Holds(h.removals, h.people), h.held) << h.removals << " of " << h.people;
  }
  // Configured limits replace both defaults: 6 of 20 is 30 percent, under 50, while 11 exceeds the
  // count of 10 however small its share.
  d.hold_people = 10;
  d.hold_percent = 50;
  EXPECT_FALSE(d.Holds(6, 20));
  EXPECT_TRUE(d.Holds(11, 1000));
  // The product of people and percent here is far beyond 64 bits; the 128-bit comparison keeps it
  // from overflowing and giving a wrong answer.
  d.hold_percent = INT64_MAX;
  EXPECT_FALSE(d.Holds(10, INT64_MAX));

  // Outside automatic mode only listed ids are admitted, matched exactly, so "D1" is not "d1".
  d.admit = {"d1"};
  EXPECT_TRUE(d.Admits("d1"));
  EXPECT_FALSE(d.Admits("D1"));
  // The mode is matched exactly as well: with a capital letter the list still decides.
  d.admissions = "Automatic";
  EXPECT_FALSE(d.Admits("d2"));
  d.admissions = "automatic";
  EXPECT_TRUE(d.Admits("d2"));
}

TEST(RealmDoc, ChangedAndChangedFor) {
  RealmDoc doc;
  EXPECT_EQ(doc.Changed(), 0);
  // A deleted group counts like a live one, by its `updated_at`.
  doc.groups["g"] = {"g", "G", {}, true, 10};
  RealmPerson renamed = Person("p", 50);
  renamed.added_at = 40;
  renamed.vaults["v"] = {"writer", 30};
  doc.people["p"] = renamed;
  EXPECT_EQ(doc.Changed(), 10);  // additions and renames do not count
  // The grant at 30 is later than the group's 10. For "w", which nobody holds, the result falls
  // back to Changed().
  EXPECT_EQ(doc.ChangedFor("v"), 30);
  EXPECT_EQ(doc.ChangedFor("w"), 10);
  RealmPerson removed = Person("r", 60);
  removed.removed_at = 20;
  // 70 is later than every other time in the document, so the result would show it if grants of
  // removed people were counted.
  removed.vaults["v"] = {"writer", 70};
  doc.people["r"] = removed;
  EXPECT_EQ(doc.Changed(), 20);
  EXPECT_EQ(doc.ChangedFor("v"), 30);  // a removed person's grants do not count, the removal does
  EXPECT_TRUE(removed.Removed());
  EXPECT_FALSE(renamed.Removed());
}

}  // namespace
}  // namespace tavry::vsync
