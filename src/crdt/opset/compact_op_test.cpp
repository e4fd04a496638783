// Text ops kept compactly must read back exactly as inserted, whatever later read promotes them.
#include "crdt/opset/compact_op.h"

#include <gtest/gtest.h>

#include <cmath>

#include "crdt/opset/op_set.h"
#include "crdt/opset/ops_test_util.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT

constexpr ObjId kText{{1, 0}};

void ExpectSameOp(const Op& got, const Op& want) {
  EXPECT_EQ(got.id, want.id);
  EXPECT_EQ(got.obj, want.obj);
  EXPECT_EQ(got.key, want.key);
  EXPECT_EQ(got.insert, want.insert);
  EXPECT_EQ(got.action, want.action);
  EXPECT_TRUE(got.value.Equal(want.value)) << got.value.String() << " vs " << want.value.String();
  EXPECT_EQ(std::signbit(got.value.Float64()), std::signbit(want.value.Float64()));
  EXPECT_EQ(got.succ, want.succ);
  EXPECT_EQ(got.pred, want.pred);
  EXPECT_EQ(got.mark_name, want.mark_name);
  EXPECT_EQ(got.expand, want.expand);
  EXPECT_EQ(got.elem_id, want.elem_id);
}

// Ops that look like typing or deleting but differ in one field each, beside plain ones.
std::vector<Op> NearlyCompactOps() {
  std::vector<Op> ops = {
      InsertChar({2, 0}, kText, {}, "a"),
      InsertChar({3, 0}, kText, {2, 0}, "\xE2\x82\xAC"),  // three bytes
      InsertChar({4, 0}, kText, {3, 0}, "abcde"),
      InsertChar({5, 0}, kText, {4, 0}, std::string("x\0", 2)),
      InsertChar({6, 0}, kText, {5, 0}, ""), InsertChar({7, 0}, kText, {6, 0}, "b"),
      InsertChar({8, 0}, kText, {7, 0}, "c"), InsertChar({9, 0}, kText, {8, 0}, "d"),
      InsertChar({10, 0}, kText, {9, 0}, "e"), SeqDelete({11, 0}, kText, {2, 0}, {{2, 0}}),
      SeqDelete({12, 1}, kText, {3, 0}, {{3, 0}, {11, 0}}),
      SeqDelete({13, 0}, kText, {4, 0}, {{4, 0}}),
      // As a loaded document holds a delete: its predecessor is not named.
      SeqDelete({14, 0}, kText, {7, 0}, {}),
      // Two concurrent deletes of one element, then a delete superseding another element's op.
      InsertChar({15, 0}, kText, {2, 0}, "f"), InsertChar({16, 0}, kText, {15, 0}, "g"),
      SeqDelete({17, 0}, kText, {15, 0}, {{15, 0}}), SeqDelete({18, 1}, kText, {15, 0}, {{15, 0}}),
      SeqDelete({19, 0}, kText, {16, 0}, {{2, 0}})};
  ops[5].value = types::NewInt(1);
  ops[6].value = types::NewFloat64(-0.0);
  ops[7].elem_id = OpId{2, 0};
  ops[8].pred = {{7, 0}};
  ops[11].value = types::NewStr("gone");
  return ops;
}

TEST(CompactOps, ReadBackExactlyThroughEveryRead) {
  std::vector<Op> ops = NearlyCompactOps();
  // Successors recorded as documents record them, then compared as stored.
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  set.Text(kText);
  std::vector<Op> want = {MakeObject({1, 0}, "t", ObjType::kText)};
  for (const Op& op : ops) {
    Apply(set, op);
    want.push_back(op);
    for (OpId pred : op.pred) {
      for (Op& w : want) {
        if (w.id == pred) w.succ.push_back(op.id);
      }
    }
  }
  std::string text = set.Text(kText);
  EXPECT_EQ(text, set.TextAt(kText, Clock({100, 100})));
  std::vector<Op> sorted = set.AllOpsSorted();
  ASSERT_EQ(sorted.size(), want.size());
  EXPECT_EQ(set.Len(), want.size());
  for (const Op& w : want) {
    auto it = std::find_if(sorted.begin(), sorted.end(), [&](const Op& s) { return s.id == w.id; });
    ASSERT_NE(it, sorted.end()) << w.id.String();
    ExpectSameOp(*it, w);
  }
  // Handing out ops promotes them; nothing read changes.
  auto before = set.VisibleListElements(kText);
  for (const Op& w : want) ExpectSameOp(*set.FindOp(w.id), w);
  EXPECT_EQ(set.Text(kText), text);
  auto after = set.VisibleListElements(kText);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(before[i].op, after[i].op);
  EXPECT_EQ(set.ComputeVisibleListElements(kText).size(), after.size());
  EXPECT_EQ(set.Len(), want.size());
  std::vector<Op> again = set.AllOpsSorted();
  ASSERT_EQ(again.size(), sorted.size());
  for (size_t i = 0; i < again.size(); i++) ExpectSameOp(again[i], sorted[i]);
}

TEST(CompactOps, AnIdArrivingAgainReplacesOrSitsBeside) {
  struct Case {
    const char* name;
    Op again;
    size_t want_len;
  };
  std::vector<Case> cases = {
      {"same key", InsertChar({3, 0}, kText, {2, 0}, "z"), 3},
      {"other key", InsertChar({3, 0}, kText, {}, "z"), 4},
      {"as a map op", MapSet({3, 0}, "k", types::NewStr("v"), {}, kText), 4},
      {"in another object", InsertChar({3, 0}, ObjId{{9, 0}}, {}, "z"), 4},
  };
  for (const Case& c : cases) {
    OpSet set;
    Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
    set.Text(kText);
    Apply(set, InsertChar({2, 0}, kText, {}, "a"));
    Apply(set, InsertChar({3, 0}, kText, {2, 0}, "b"));
    Apply(set, c.again);
    EXPECT_EQ(set.Len(), c.want_len) << c.name;
    EXPECT_EQ(set.AllOpsSorted().size(), c.want_len) << c.name;
    auto cached = set.VisibleListElements(kText);
    auto fresh = set.ComputeVisibleListElements(kText);
    ASSERT_EQ(cached.size(), fresh.size()) << c.name;
    for (size_t i = 0; i < cached.size(); i++) {
      EXPECT_EQ(cached[i].elem_id, fresh[i].elem_id) << c.name;
      EXPECT_EQ(cached[i].op, fresh[i].op) << c.name;
    }
    EXPECT_EQ(InsertedOneByOne(set.AllOpsSorted()).Text(kText), set.Text(kText)) << c.name;
    EXPECT_EQ(set.FindOp({3, 0})->id, (OpId{3, 0})) << c.name;
  }
}

TEST(CompactOps, IdReadsAgreeWithElementReads) {
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  OpId prev{};
  for (uint64_t i = 0; i < 300; i++) {
    OpId id{2 + i, static_cast<uint32_t>(i % 2)};
    Apply(set, InsertChar(id, kText, prev, std::string(1, static_cast<char>('a' + i % 26))));
    prev = id;
  }
  for (uint64_t i = 0; i < 300; i += 3) {
    ElemIds e = *set.VisibleIdsAt(kText, i / 3 * 2);
    Apply(set, SeqDelete({1000 + i, 0}, kText, e.elem, {e.winner}));
  }
  std::vector<ElemIds> ids;
  set.ForEachVisibleIds(kText, 0, [&](const ElemIds& e) {
    ids.push_back(e);
    return true;
  });
  auto elements = set.VisibleListElements(kText);
  ASSERT_EQ(ids.size(), elements.size());
  ASSERT_EQ(ids.size(), set.ListLen(kText));
  for (size_t i = 0; i < ids.size(); i++) {
    EXPECT_EQ(ids[i].elem, elements[i].elem_id);
    EXPECT_EQ(ids[i].winner, elements[i].op->id);
    EXPECT_EQ(set.VisibleIdsAt(kText, i)->elem, ids[i].elem);
  }
  EXPECT_FALSE(set.VisibleIdsAt(kText, ids.size()));
  EXPECT_FALSE(set.VisibleIdsAt(ObjId{{77, 0}}, 0));
}

// Sorted visits keep an order of compact ops between calls: ops arriving in order, then out of
// order, then promoted, must still be visited exactly in tree order.
TEST(CompactOps, SortedVisitsFollowOpsAddedBetweenThem) {
  OpSet set;
  std::vector<Op> all = {MakeObject({1, 0}, "t", ObjType::kText)};
  Apply(set, all.back());
  auto expect_sorted = [&](const char* when) {
    std::vector<Op> want = all;
    std::sort(want.begin(), want.end(), OpLess);
    std::vector<Op> got = set.AllOpsSorted();
    ASSERT_EQ(got.size(), want.size()) << when;
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].id, want[i].id) << when << " " << i;
  };
  uint64_t counter = 2;
  auto insert_after = [&](OpId after) {
    all.push_back(InsertChar({counter++, 0}, kText, after, "x"));
    Apply(set, all.back());
  };
  for (int i = 0; i < 20; i++) insert_after(i == 0 ? OpId{} : all.back().id);  // typed in order
  expect_sorted("typed");
  insert_after({3, 0});
  for (int i = 0; i < 20; i++) insert_after({static_cast<uint64_t>(2 + (i * 7) % 19), 0});
  expect_sorted("inserted between");
  set.FindOp({5, 0});  // promoted: now a full op
  insert_after({});
  insert_after({5, 0});
  expect_sorted("after a promotion");
  expect_sorted("again, unchanged");
  // Enough at once to be sorted by radix: three actors, several inserts after one element.
  for (uint64_t i = 0; i < 600; i++) {
    OpId after = i % 5 == 0 ? OpId{} : all[1 + (i * 37) % (all.size() - 1)].id;
    all.push_back(
        InsertChar({counter + (i * 11) % 600, static_cast<uint32_t>(i % 3)}, kText, after, "y"));
    Apply(set, all.back());
  }
  expect_sorted("many inserted between by three actors");
}

// After the first sorted visit, ops added between visits are spliced into the kept order: a few
// at a time each by a search, many at once by a merge. Whatever the edits, the visit must equal
// a full sort of every op, also after records were promoted or the set rebuilt as a rollback
// rebuilds it. A history typed out of order is first sorted by radix, its keys packed into 64
// bits where they fit.
TEST(CompactOps, SplicedOrderEqualsAFullSortAfterEdits) {
  enum class Edit { kType, kDelete, kOtherActor, kPromote, kRollBack, kTypeBesideFull };
  struct Case {
    const char* name;
    Edit edit;
    int per_round;
    bool typed_out_of_order = false;  // the history before the first visit
    uint64_t first_counter = 2;
    uint32_t actor = 0;
    bool visited_before_edits = true;  // else first after them, as a loaded text is saved
    bool cloned_midway = false;        // the set copied after the third round, the copy edited
  };
  constexpr uint64_t kWide = 4'000'000'000;  // with a large actor, a key packs into 96 bits
  const std::vector<Case> cases = {
      {"typed at scattered places", Edit::kType, 3},
      {"deleted at scattered places", Edit::kDelete, 3},
      {"another actor's ops, counters below the rest", Edit::kOtherActor, 3},
      {"typed after promoted records", Edit::kPromote, 3},
      {"typed, rolled back, typed again", Edit::kRollBack, 3},
      {"a single op", Edit::kType, 1},
      {"many at once (merged)", Edit::kType, 400},
      {"many deletes at once (merged)", Edit::kDelete, 400},
      {"a history typed out of order", Edit::kType, 3, true},
      {"... with keys too wide to pack", Edit::kOtherActor, 400, true, kWide, 60000},
      {"typed at scattered places before the first visit", Edit::kType, 3, false, 2, 0, false},
      {"many typed before the first visit", Edit::kType, 400, false, 2, 0, false},
      {"typed at scattered places until too many to place apart", Edit::kType, 80},
      {"typed beside full ops", Edit::kTypeBesideFull, 3},
      {"typed at scattered places, copied midway", Edit::kType, 3, false, 2, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpSet set;
    std::vector<Op> all = {MakeObject({1, 0}, "t", ObjType::kText)};
    Apply(set, all.back());
    uint64_t counter = c.first_counter, low = 2;
    std::vector<OpId> elems;
    for (size_t i = 0; i < 3000; i++) {
      OpId after = elems.empty() ? OpId{} : elems.back();
      OpId id{counter + i, c.actor};
      if (c.typed_out_of_order) {
        // Ids out of store order too, so that several inserts after one element arrive unsorted.
        id.counter = counter + (i * 7919) % 3000;
        if (i % 4 != 0) after = elems[(i * 7919) % elems.size()];
      }
      all.push_back(InsertChar(id, kText, after, "x"));
      Apply(set, all.back());
      elems.push_back(all.back().id);
    }
    counter += 3000;
    auto expect_sorted = [&](int round) {
      std::vector<Op> want = all;
      std::sort(want.begin(), want.end(), OpLess);
      std::vector<Op> got = set.AllOpsSorted();
      ASSERT_EQ(got.size(), want.size()) << "round " << round;
      for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].id, want[i].id) << "round " << round << " op " << i;
      }
    };
    if (c.visited_before_edits) expect_sorted(0);
    uint64_t seed = 7;
    auto pick = [&] {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      return elems[(seed >> 33) % elems.size()];
    };
    auto add = [&](Op op) {
      all.push_back(std::move(op));
      Apply(set, all.back());
      if (all.back().insert) elems.push_back(all.back().id);
    };
    auto type = [&](OpId id) { add(InsertChar(id, kText, pick(), "y")); };
    for (int round = 1; round <= 6; round++) {
      for (int i = 0; i < c.per_round; i++) {
        switch (c.edit) {
          case Edit::kType:
            type({counter++, c.actor});
            break;
          case Edit::kDelete: {
            OpId elem = pick();
            add(SeqDelete({counter++, 0}, kText, elem, {elem}));
            break;
          }
          case Edit::kOtherActor:
            type({low++, 1});
            break;
          case Edit::kPromote:
            set.FindOp(pick());
            type({counter++, 0});
            break;
          case Edit::kTypeBesideFull: {
            // The full op first in tree order, the record placed among stored ones after it.
            OpId at = pick();
            add(InsertChar({counter++, 0}, kText, at, "a long value"));
            add(InsertChar({counter++, 0}, kText, at, "y"));
            break;
          }
          case Edit::kRollBack: {
            type({counter++, 0});
            type({counter++, 0});
            set.DropOps(std::vector<OpId>{all.back().id});
            all.pop_back();
            elems.pop_back();
            break;
          }
        }
      }
      expect_sorted(round);
      if (c.cloned_midway && round == 3) set = set.Clone();
    }
  }
}

// A loaded text holds each element's insert beside the deletes keyed at it, so runs of typed
// and deleted ops interleave in the store, forwards and backwards: every op is still found by id.
TEST(CompactOps, LoadedInterleavedRunsFindEveryOpById) {
  std::vector<Op> ops = {MakeObject({1, 0}, "t", ObjType::kText)};
  for (uint64_t c = 2; c < 32; c++) ops.push_back(InsertChar({c, 0}, kText, {c - 1, 0}, "x"));
  ops[1].key = Key::Seq(OpId{});
  auto remove = [&](uint64_t id, uint64_t elem) {
    ops.push_back(SeqDelete({id, 0}, kText, {elem, 0}, {}));  // loaded deletes name no pred
    ops[elem - 1].succ.push_back({id, 0});
  };
  for (uint64_t i = 0; i < 10; i++) remove(100 + i, 5 + i);   // deleted forwards
  for (uint64_t i = 0; i < 10; i++) remove(200 + i, 31 - i);  // and backwards
  std::sort(ops.begin(), ops.end(), OpLess);
  OpSet loaded;
  ASSERT_TRUE(LoadAll(loaded, ops));
  OpSet one_by_one;
  for (const Op& op : ops) one_by_one.InsertOp(op);
  EXPECT_EQ(loaded.Text(kText), one_by_one.Text(kText));
  for (const Op& op : ops) {
    std::optional<Op> copy = loaded.CopyOp(op.id);
    ASSERT_TRUE(copy) << op.id.String();
    ExpectSameOp(*copy, op);
  }
  for (const Op& op : ops) ExpectSameOp(*loaded.FindOp(op.id), op);
}

// A compact record holds 32-bit counters and 16-bit actor indexes. An element inserted, typed
// after and deleted, with ids just inside and just outside that, is kept compactly or in full
// as its ids allow, and reads back exactly whether inserted op by op or loaded.
TEST(CompactOps, IdsAtTheEdgeOfTheRecordReadBackExactly) {
  constexpr uint64_t kCounter = UINT32_MAX;
  constexpr uint32_t kActor = UINT16_MAX;
  struct Case {
    const char* name;
    OpId elem;
    OpId del;
    bool insert_held;  // the insert alone
    bool delete_held;
  };
  std::vector<Case> cases = {
      {"largest counter", {kCounter, 0}, {kCounter - 1, 1}, true, true},
      {"counter past it", {kCounter + 1, 0}, {5, 0}, false, false},
      {"delete's counter past it", {5, 0}, {kCounter + 1, 0}, true, false},
      {"largest actor", {5, kActor}, {6, kActor}, true, true},
      {"actor past it", {5, kActor + 1}, {6, 0}, false, false},
      {"delete's actor past it", {5, 0}, {6, kActor + 1}, true, false},
      {"largest of both types",
       {UINT64_MAX, UINT32_MAX},
       {UINT64_MAX - 1, UINT32_MAX},
       false,
       false},
  };
  for (const Case& c : cases) {
    Op make = MakeObject({1, 0}, "t", ObjType::kText);
    Op insert = InsertChar(c.elem, kText, {}, "x");
    Op typed = InsertChar({2, 0}, kText, c.elem, "y");
    Op del = SeqDelete(c.del, kText, c.elem, {c.elem});
    EXPECT_EQ(IsCompactable(insert), c.insert_held) << c.name;
    EXPECT_EQ(IsCompactable(typed), c.insert_held) << c.name;  // keyed at the element
    EXPECT_EQ(IsCompactable(del), c.delete_held) << c.name;
    OpSet set;
    for (const Op& op : {make, insert, typed, del}) Apply(set, op);
    insert.succ = {c.del};
    EXPECT_EQ(IsCompactable(insert), c.insert_held && c.delete_held) << c.name;
    for (const Op& op : {insert, typed, del}) {
      if (IsCompactable(op)) ExpectSameOp(ToOp(ToCompact(op), kText), op);
    }
    std::vector<Op> want = {make, insert, typed, del};
    std::sort(want.begin(), want.end(), OpLess);
    OpSet loaded;
    ASSERT_TRUE(LoadAll(loaded, want)) << c.name;
    for (const OpSet* read : {&set, &loaded}) {
      EXPECT_EQ(read->Text(kText), "y") << c.name;
      std::vector<Op> got = read->AllOpsSorted();
      ASSERT_EQ(got.size(), want.size()) << c.name;
      for (size_t i = 0; i < got.size(); i++) ExpectSameOp(got[i], want[i]);
      for (const Op& w : want) ExpectSameOp(*read->CopyOp(w.id), w);
      for (const Op& w : want) ExpectSameOp(*read->FindOp(w.id), w);
    }
  }
  // Counters past 32 bits name no compact op, even one whose actor and counter they would spell.
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  Apply(set, InsertChar({7, 1}, kText, {}, "x"));
  EXPECT_FALSE(set.CopyOp({(uint64_t{1} << 32) + 7, 1}));
  EXPECT_EQ(set.FindOp({(uint64_t{1} << 32) + 7, 1}), nullptr);
  set.UpdateSucc({(uint64_t{1} << 32) + 7, 1}, {8, 0});
  EXPECT_EQ(set.Text(kText), "x");
}

}  // namespace
}  // namespace tavry::crdt::opset
