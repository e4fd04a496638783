/*
 * Checks which declarations make members one person, from single cases through a chain of 3000
 * people to random edits on two devices. Profiles are filled through the field writers or by raw
 * puts, `Merged` reads them against a member map, and the local `Groups` turns the result into
 * sorted names, so expectations do not depend on the order of ids. The member map comes from the
 * shared cast, except in the chain test, which builds its own people.
 */
#include "notedoc/manifest/merged_people.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <set>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;

// The groups as sorted lists of cast names, each member of a group mapped to one record.
std::vector<std::vector<std::string>> Groups(const MergedPeople& merged, const Cast& cast) {
  std::map<std::string, std::string> names = {{cast.owner.id, "owner"},
                                              {cast.admin.id, "admin"},
                                              {cast.writer.id, "writer"},
                                              {cast.reader.id, "reader"},
                                              {cast.forger.id, "forger"}};
  std::vector<std::vector<std::string>> out;
  // Records are told apart by address, so members count as one group only when they share the very
  // same record, not an equal one.
  std::set<const MergedPerson*> seen;
  for (const auto& [id, person] : merged) {
    EXPECT_NE(std::find(person->ids.begin(), person->ids.end(), id), person->ids.end());
    if (!seen.insert(person.get()).second) continue;
    std::vector<std::string> group;
    // `at` throws for an id outside the cast, so a stray id in a group cannot go unnoticed.
    for (const std::string& m : person->ids) group.push_back(names.at(m));
    std::sort(group.begin(), group.end());
    out.push_back(group);
  }
  std::sort(out.begin(), out.end());
  // The group sizes must add up to the number of map entries: a group of three that is mapped for
  // only two of its members would give 3 against 2.
  size_t total = 0;
  for (const auto& g : out) total += g.size();
  EXPECT_EQ(total, merged.size());
  return out;
}

TEST(MergedPeopleTest, Declarations) {
  Cast cast;
  const MemberMap members = Members(cast.Manifest());
  const testing::Person &a = cast.admin, &b = cast.writer, &c = cast.reader;
  // `from` declares itself the same as `to`, with `value` as the field's value.
  auto same = [&](const testing::Person& from, const std::string& to, std::string value = "") {
    // The edit runs later, so `to` and `value` are copied, while `from` is held by reference and
    // has to outlive the edit.
    return [&cast, &from, to, value](Doc& d) {
      // An empty `value` falls back to `to`. The row with an empty `to` therefore passes "x", or
      // the field would carry an empty value.
      ProfileField f =
          cast.SelfOf(from, std::string(kSameAsPrefix) + to, value.empty() ? to : value, 100);
      ASSERT_TRUE(PutSelfField(d, f).value());
    };
  };
  auto forged = [&](const testing::Person& from, const std::string& to) {
    return [&cast, &from, to](Doc& d) {
      // The forger signs a field of its own, then `person` is switched, so the field is stored in
      // the profile of `from` with a signature by another key. The writer is expected to accept
      // it; refusing it is up to the reader.
      ProfileField f = cast.SelfOf(cast.forger, std::string(kSameAsPrefix) + to, to, 100);
      f.person = from.id;
      ASSERT_TRUE(PutSelfField(d, f).value());
    };
  };
  using Edit = std::function<void(Doc&)>;
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::vector<std::string>> groups;
  };
  // Where a's declaration is spoiled by its value, its signature or its key, b still answers
  // properly, so the spoiled half alone has to keep the two apart.
  const Case cases[] = {
      {"both ways", {same(a, b.id), same(b, a.id)}, {{"admin", "writer"}}},
      {"one way", {same(a, b.id)}, {}},
      {"a chain of two pairs",
       {same(a, b.id), same(b, a.id), same(b, c.id), same(c, b.id)},
       {{"admin", "reader", "writer"}}},
      {"two pairs apart",
       {same(a, b.id), same(b, a.id), same(c, cast.owner.id), same(cast.owner, c.id)},
       {{"admin", "writer"}, {"owner", "reader"}}},
      {"a value other than the id", {same(a, b.id, c.id), same(b, a.id)}, {}},
      {"a signature by someone else", {forged(a, b.id), same(b, a.id)}, {}},
      {"a non-member", {same(a, cast.forger.id), same(cast.forger, a.id)}, {}},
      {"its own id", {same(a, a.id)}, {}},
      {"a key without the id after it", {same(a, "", "x"), same(b, a.id)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = Doc::New();
    for (const Edit& e : c.edits) e(doc);
    EXPECT_EQ(Groups(Merged(doc, cast.scope, members), cast), c.groups);
  }
  // Verified under the scope the caller names.
  Doc doc = Doc::New();
  same(a, b.id)(doc);
  same(b, a.id)(doc);
  // One pair gives two entries, since the map is keyed by member and not by group.
  EXPECT_TRUE(Merged(doc, cast.scope, members).size() == 2);
  EXPECT_TRUE(Merged(doc, "ffeeddccbbaa99887766554433221100", members).empty());
}

TEST(MergedPeopleTest, SelfKeysOverConcurrentCopies) {
  Cast cast;
  Doc base = Doc::New();
  auto put = [&](const char* field) {
    return [&cast, field](Doc& d) {
      ASSERT_TRUE(PutSelfField(d, cast.SelfOf(cast.admin, field, "x", 100)).value());
    };
  };
  // The base is empty, so each side creates the maps on the way to its field, and the merged
  // document holds concurrent copies with one name in each. A reader of the winning copy alone
  // would lose a name.
  for (Doc& doc : testing::Concurrently(base, put("name"), put("same-as:b"))) {
    std::vector<std::string> keys = SelfKeys(doc, cast.admin.id);
    // Which copy is visited first depends on the merge, so the order is not part of the
    // expectation.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "same-as:b"}));
  }
  ASSERT_TRUE(PutSelfField(base, cast.SelfOf(cast.admin, "name", "x", 100)).value());
  // Finding "name" alone also shows that the concurrent edits above left `base` untouched.
  EXPECT_EQ(SelfKeys(base, cast.admin.id), (std::vector<std::string>{"name"}));
  EXPECT_TRUE(SelfKeys(base, cast.writer.id).empty());
}

// A long chain of mutual pairs joins into one person without deep recursion.
TEST(MergedPeopleTest, LongChain) {
  Cast cast;
  constexpr int kPeople = 3000;
  MemberMap members;
  std::vector<testing::Person> people;
  for (int i = 0; i < kPeople; ++i) {
    std::array<uint8_t, 32> seed{};
    // Two bytes of the index are needed to keep 3000 seeds distinct: i = 300 gives 44 and 1, while
    // i = 44 gives 44 and 0.
    seed[0] = static_cast<uint8_t>(i);
    seed[1] = static_cast<uint8_t>(i >> 8);
    seed[2] = 0x5a;
    testing::Person p{
        .id = "", .key = base::Ed25519FromSeed(seed), .role = "writer", .device = "", .box = {}};
    // Set after construction because the id is derived from the key.
    p.id = UserIDHex(p.key.pub);
    members[p.id] = Member{.id = p.id, .sign_pub = p.pub()};
    people.push_back(std::move(p));
  }
  Doc doc = Doc::New();
  for (int i = 0; i + 1 < kPeople; ++i) {
    // Each neighbouring pair is declared in both directions, 2999 pairs and 5998 fields in all.
    // Nobody names a person further along, so the single group can only come from chained joins.
    for (auto [from, to] : {std::pair{i, i + 1}, std::pair{i + 1, i}}) {
      std::string field = std::string(kSameAsPrefix) + people[to].id;
      ASSERT_TRUE(PutSelfField(doc, cast.SelfOf(people[from], field, people[to].id, 100)).value());
    }
  }
  MergedPeople merged = Merged(doc, cast.scope, members);
  ASSERT_EQ(merged.size(), size_t{kPeople});
  EXPECT_EQ(merged.begin()->second->ids.size(), size_t{kPeople});
}

// Random declarations, names and stray values on two devices at once: every reader of the
// profiles answers alike on both devices after they merged, and after a reload.
TEST(MergedPeopleTest, AnyMergeOrderReadsAlike) {
  Cast cast;
  const MemberMap members = Members(cast.Manifest());
  const testing::Person* all[] = {&cast.owner, &cast.admin, &cast.writer, &cast.reader,
                                  &cast.forger};
  auto edits = [&](uint32_t seed) {
    return [&, seed](Doc& d) {
      // The seed fixes the whole series of edits, so a failing run can be repeated from the number
      // in the trace.
      std::mt19937 rng(seed);
      auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
      for (int i = 0; i < 16; ++i) {
        const testing::Person& p = *all[pick(5)];
        const testing::Person& q = *all[pick(5)];
        // Gives 100, 200, 300 or 400; with so few values, equal times on the two sides are common.
        int64_t at = static_cast<int64_t>(pick(4)) * 100 + 100;
        std::string same = std::string(kSameAsPrefix) + q.id;
        switch (pick(4)) {
          // Three times in four the value repeats the id in the key; otherwise it is the
          // declarer's own id, which makes no claim.
          case 0:
            (void)PutSelfField(d, cast.SelfOf(p, same, pick(4) ? q.id : p.id, at));
            break;
          case 1:
            (void)PutSelfField(d, cast.SelfOf(p, "name", pick(2) ? "Ann" : "Bob", at));
            break;
          case 2:
            (void)PutGivenField(d, cast.GivenBy(q, p.id, "name", pick(2) ? "Ann" : "Bob", at));
            break;
          // Bypasses the field writers: creates the maps down to one field and sets a single
          // property to a number or an id, whichever type the readers expect there. Half-filled
          // and wrongly typed fields reach the readers this way.
          default: {
            ObjId f =
                MapObj(
                    d,
                    MapObj(d,
                           MapObj(d, MapObj(d, kRootObjId, "people", true)->obj, p.id, true)->obj,
                           pick(2) ? "self" : "given", true)
                        ->obj,
                    pick(2) ? "name" : same, true)
                    ->obj;
            const char* keys[] = {"value", "by", "at", "sig"};
            d.Put(f, keys[pick(4)], pick(2) ? crdt::NewInt(at) : crdt::NewStr(q.id));
            d.Commit("", 1);
          }
        }
      }
    };
  };
  int merged = 0, named = 0;  // the edits reach the checks
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    Doc base = Doc::New();
    // One side uses seeds 1 to 30 and the other 1001 to 1030, so the two never share a seed.
    std::vector<Doc> copies = testing::MergedForks(base, edits(seed), edits(seed + 1000));
    ASSERT_EQ(copies.size(), 3u);
    auto reading = [&](const Doc& d) {
      std::vector<std::string> out;
      for (const auto& group : Groups(Merged(d, cast.scope, members), cast)) {
        for (const std::string& name : group) out.push_back(name);
        // Closes each group, which keeps one group of four apart from two groups of two, and gives
        // the `merged` counter something to count.
        out.push_back("|");
      }
      for (const testing::Person* p : all) {
        out.push_back(VerifiedSelfField(d, cast.scope, p->id, "name", p->pub()));
        out.push_back(VerifiedGivenField(d, cast.scope, p->id, "name", members));
      }
      return out;
    };
    std::vector<std::string> first = reading(copies[0]);
    for (const Doc& d : copies) EXPECT_EQ(reading(d), first);
    merged += std::count(first.begin(), first.end(), "|");
    named += std::count(first.begin(), first.end(), "Ann");
  }
  EXPECT_GT(merged, 0);
  EXPECT_GT(named, 0);
}

}  // namespace
}  // namespace tavry::notedoc
