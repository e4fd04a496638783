/*
 * Tests reads of a document's past. The two randomized tests edit a document, commit, and record
 * the heads with what the document reads at that moment; after the last commit they replay each
 * record through a view and through the calls that take heads, so later edits lie on top of all
 * but the last record. The other tests use small fixed histories for edge cases: heads that name
 * nothing, objects younger than the heads, walks over a line of changes with a fork, and type
 * errors. Each random generator has a fixed seed.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"
#include "crdt/errors.h"

namespace tavry::crdt {
namespace {

// Replaces up to two characters at a random place by up to two random ones.
void RandomSplice(Doc& doc, ObjId body, std::mt19937& rng) {
  uint64_t len = doc.Length(body);
  // Ranges over 0 to `len` inclusive, so an insert at the very end is drawn too, and an empty text
  // gives 0 rather than a modulo by zero.
  uint64_t at = rng() % (len + 1);
  // Keeps the deletion inside the text: with one character left after `at` the modulus is min(3,
  // 2) = 2, so at most one is deleted; with two or more left it is 3, so at most two.
  uint64_t del = at < len ? rng() % std::min<uint64_t>(3, len - at + 1) : 0;
  // A failed assertion here returns from this helper only; the calling test is marked failed but
  // goes on.
  ASSERT_TRUE(doc.SpliceText(body, at, del, std::string(rng() % 3, 'a' + rng() % 26)).ok());
}

// Every read taken while some heads were current must read the same at those heads later.
TEST(History, ReadsAtOldHeadsEqualReadsTakenThen) {
  struct Snapshot {
    std::vector<ChangeHash> heads;
    std::string text;
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    uint64_t length;
  };
  std::mt19937 rng(7);
  Doc doc = Doc::New();
  ObjId body = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  std::vector<Snapshot> snapshots;
  // Must run right after a commit, so that the recorded heads stand for the very state being read.
  auto take = [&] {
    Snapshot s{doc.Heads(), doc.Text(body).value(), doc.Keys(kRootObjId), {}, doc.Length(body)};
    for (const std::string& key : s.keys) {
      s.values[key] = doc.Get(kRootObjId, MapProp(key))->value.String();
    }
    snapshots.push_back(std::move(s));
  };
  for (uint8_t change = 1; change <= 40; change++) {
    for (int edit = 0; edit < 5; edit++) {
      RandomSplice(doc, body, rng);
      // Just four keys, "k" to "n", so that they are overwritten, deleted and put back often over
      // the 200 edits.
      std::string key = std::string(1, 'k' + rng() % 4);
      if (rng() % 4 == 0) {
        // The drawn key may be absent at this point; Delete has to succeed even then.
        ASSERT_TRUE(doc.Delete(kRootObjId, MapProp(key)).ok());
      } else {
        // The value is the number of the change, so a read that lands on another change's put
        // shows a different number.
        doc.Put(kRootObjId, key, NewInt(change));
      }
    }
    DocTestPeer::Commit(doc, change);
    take();
  }
  for (const Snapshot& s : snapshots) {
    View view = doc.View(s.heads).value();
    EXPECT_EQ(doc.TextAt(body, s.heads).value(), s.text);
    EXPECT_EQ(view.Text(body).value(), s.text);
    EXPECT_EQ(doc.LengthAt(body, s.heads).value(), s.length);
    EXPECT_EQ(view.Keys(kRootObjId), s.keys);
    EXPECT_EQ(doc.KeysAt(kRootObjId, s.heads).value(), s.keys);
    std::map<std::string, std::string> ranged;
    ASSERT_TRUE(doc.MapRangeAt(kRootObjId, s.heads,
                               [&](const std::string& key, const Value& v) {
                                 ranged[key] = v.String();
                                 return true;
                               })
                    .ok());
    // Comparing whole maps catches a key that should not be visible yet as well as one that is
    // lost.
    EXPECT_EQ(ranged, s.values);
    for (const auto& [key, value] : s.values) {
      EXPECT_EQ(view.Get(kRootObjId, MapProp(key))->value.String(), value);
      // One document writes one edit after another and nothing is merged, so no key can hold
      // concurrent values.
      EXPECT_EQ(doc.GetAllAt(kRootObjId, MapProp(key), s.heads)->size(), 1u);
    }
  }
}

// Each element of a list and a text, read by index at old heads, is what the read by index
// gave while those heads were current; one past the end is not found then and later.
TEST(History, IndexReadsAtOldHeadsEqualReadsTakenThen) {
  using Reads = std::vector<std::string>;
  std::mt19937 rng(11);
  Doc doc = Doc::New();
  ObjId body = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  ObjId list = doc.PutObject(kRootObjId, "list", ObjType::kList).value();
  auto read_all = [](const Reader& reader, ObjId obj, uint64_t len) {
    Reads out;
    for (uint64_t i = 0; i < len; i++) {
      base::Result<ValueWithId> got = reader.Get(obj, SeqProp(i));
      // The id tells equal characters apart: two letters "a" typed by different ops give different
      // strings. A failed read is recorded as "missing", so it surfaces in the comparison of the
      // lists.
      out.push_back(got.ok() ? got->value.String() + "@" + got->id.String() : "missing");
      EXPECT_TRUE(reader.GetAll(obj, SeqProp(i)).empty());
    }
    return out;
  };
  struct Snapshot {
    std::vector<ChangeHash> heads;
    Reads text, items;
  };
  std::vector<Snapshot> snapshots;
  for (uint8_t change = 1; change <= 30; change++) {
    for (int edit = 0; edit < 4; edit++) {
      RandomSplice(doc, body, rng);
      uint64_t items = doc.Length(list);
      // The length test comes first because `rng() % items` below would divide by zero on an empty
      // list.
      if (items > 0 && rng() % 3 == 0) {
        ASSERT_TRUE(doc.Delete(list, SeqProp(rng() % items)).ok());
      } else {
        // Values do not repeat across the test, since `edit` stays below 10: change 3, edit 2
        // inserts 32.
        ASSERT_TRUE(doc.Insert(list, rng() % (items + 1), NewInt(change * 10 + edit)).ok());
      }
    }
    DocTestPeer::Commit(doc, change);
    snapshots.push_back({doc.Heads(), read_all(doc, body, doc.Length(body)),
                         read_all(doc, list, doc.Length(list))});
  }
  for (const Snapshot& s : snapshots) {
    View view = doc.View(s.heads).value();
    EXPECT_EQ(read_all(view, body, s.text.size()), s.text);
    EXPECT_EQ(read_all(view, list, s.items.size()), s.items);
    for (auto [obj, len] : {std::pair{body, s.text.size()}, std::pair{list, s.items.size()}}) {
      EXPECT_EQ(doc.GetAt(obj, SeqProp(len), s.heads).error(), ErrNotFound);
      // With nothing to read, `len - 1` would wrap around to a huge index and `back()` would be
      // called on an empty vector.
      if (len == 0) continue;
      EXPECT_EQ(doc.GetAt(obj, SeqProp(len - 1), s.heads)->value.String() + "@" +
                    doc.GetAt(obj, SeqProp(len - 1), s.heads)->id.String(),
                obj == body ? s.text.back() : s.items.back());
      EXPECT_TRUE(doc.GetAllAt(obj, SeqProp(0), s.heads)->empty());
    }
  }
}

TEST(History, ClockAndUnknownHeads) {
  Doc doc = Doc::New();
  doc.Put(kRootObjId, "k", NewStr("first"));
  ChangeHash first = DocTestPeer::Commit(doc, 1);
  ObjId list = doc.PutObject(kRootObjId, "list", ObjType::kList).value();
  doc.Put(kRootObjId, "k", NewStr("second"));
  DocTestPeer::Commit(doc, 2);
  ASSERT_TRUE(doc.Insert(list, 0, NewInt(1)).ok());
  DocTestPeer::Commit(doc, 3);

  EXPECT_EQ(doc.GetAt(kRootObjId, MapProp("k"), {first})->value.String(), "first");
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("k"))->value.String(), "second");
  // An object made after the heads: empty, without error.
  EXPECT_EQ(doc.LengthAt(list, {first}).value(), 0u);
  EXPECT_EQ(doc.GetAt(list, SeqProp(0), {first}).error(), ErrNotFound);
  EXPECT_EQ(doc.GetAt(list, SeqProp(0), doc.Heads())->value.String(), "1");
  EXPECT_TRUE(doc.Get(list, SeqProp(0)).ok());
  // Unknown heads and no heads read as the empty document.
  ChangeHash unknown;
  unknown.bytes[5] = 1;
  EXPECT_TRUE(doc.KeysAt(kRootObjId, {unknown})->empty());
  EXPECT_TRUE(doc.KeysAt(kRootObjId, {})->empty());
  EXPECT_EQ(doc.GetAt(kRootObjId, MapProp("k"), {}).error(), ErrNotFound);

  std::vector<std::string> items;
  ASSERT_TRUE(doc.ListItemsAt(list, doc.Heads(),
                              [&](uint64_t, const Value& v) {
                                items.push_back(v.String());
                                return true;
                              })
                  .ok());
  EXPECT_EQ(items, std::vector<std::string>{"1"});
  int calls = 0;
  // The callback returns false at its first call (1 < 0), which stops the walk without making it
  // an error. The root holds "k" and "list", so a walk that ignored the result would count 2.
  ASSERT_TRUE(doc.MapRangeAt(kRootObjId, doc.Heads(),
                             [&](const std::string&, const Value&) { return ++calls < 0; })
                  .ok());
  EXPECT_EQ(calls, 1);
}

// A long history rebuilt from its changes, as a store rebuilds a note, answers walks and lookups
// alike whether they reach only its newest changes or far back, and before or after a long walk
// has indexed it.
TEST(History, WalksFarBackAnswerAsNearOnes) {
  Doc source = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
  std::vector<ChangeHash> line;
  for (int i = 0; i < 150; i++) {
    source.Put(kRootObjId, "k", NewInt(i));
    source.Commit("", i);
    line.push_back(source.Heads().front());
  }
  // The fork is taken after the 150th change, so `branch` and `tip` both build on `line.back()`
  // and are concurrent with each other.
  Doc side = source.ForkWithActorId(ActorId(Bytes(16, 2)));
  side.Put(kRootObjId, "side", NewInt(1));
  side.Commit("", 200);
  const ChangeHash branch = side.Heads().front();
  source.Put(kRootObjId, "k", NewInt(-1));
  source.Commit("", 201);
  const ChangeHash tip = source.Heads().front();
  ASSERT_TRUE(source.Merge(side).ok());
  const std::vector<Bytes> changes = source.Changes();
  // Gives a new document per call, one that has not answered any walk or lookup yet.
  auto rebuilt = [&] {
    Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 9)));
    EXPECT_TRUE(doc.ApplyChangesOrdered(changes).ok());
    return doc;
  };
  Doc indexed = rebuilt();
  // 150 changes in the line, one on the fork and one more on the source.
  ASSERT_EQ(indexed.ChangeHashesSince({}).size(), 152u);  // walks it all
  ChangeHash unknown;
  unknown.bytes[7] = 3;
  for (const std::vector<ChangeHash>& since : std::vector<std::vector<ChangeHash>>{
           {tip, branch}, {tip}, {line.back()}, {line[140], branch}, {line[10]}, {}, {unknown}}) {
    Doc fresh = rebuilt();
    EXPECT_EQ(fresh.ChangeHashesSince(since), indexed.ChangeHashesSince(since));
    EXPECT_EQ(fresh.ChangesSince(since), indexed.ChangesSince(since));
  }
  EXPECT_EQ(rebuilt().ChangesSince({line[140], branch}).size(), 10u);
  for (const ChangeHash& hash : {tip, branch, line.front(), unknown}) {
    // Rebuilt for each hash, so the lookup is the first question the document gets; `indexed`
    // answers the same one after its long walk.
    EXPECT_EQ(rebuilt().HasChangeHash(hash), hash != unknown);
    EXPECT_EQ(indexed.HasChangeHash(hash), hash != unknown);
  }
}

TEST(History, ViewTextChecksTheType) {
  Doc doc = Doc::New();
  ObjId map = doc.PutObject(kRootObjId, "m", ObjType::kMap).value();
  DocTestPeer::Commit(doc, 1);
  View view = doc.View(doc.Heads()).value();
  EXPECT_TRUE(base::Is(view.Text(map).error(), ErrTypeMismatch));
  // The id is counter 8 of actor 0, beyond the single op made here, so no object has it. The full
  // text is compared to pin both the prefix and the way the id prints.
  EXPECT_EQ(view.Text(ObjId{{8, 0}}).error().Text(), "getting object type: object 8@0 not found");
  // The same code reads a document and a view through one interface.
  const Reader& now = doc;
  const Reader& then = view;
  // The view was made at the current heads, so both sides must list the same keys.
  EXPECT_EQ(now.Keys(kRootObjId), then.Keys(kRootObjId));
}

}  // namespace
}  // namespace tavry::crdt
