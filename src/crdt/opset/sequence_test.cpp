#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "crdt/opset/op_set.h"
#include "crdt/opset/ops_test_util.h"
#include "crdt/opset/seq_index.h"

namespace tavry::crdt::opset {
namespace {

using namespace testing;  // NOLINT

constexpr ObjId kText{{1, 0}};

OpSet WithText() {
  OpSet set;
  Apply(set, MakeObject({1, 0}, "t", ObjType::kText));
  return set;
}

std::vector<OpId> Ids(const std::vector<ListElement>& elements) {
  std::vector<OpId> out;
  for (const ListElement& e : elements) out.push_back(e.elem_id);
  return out;
}

// The cache must always equal a rebuild from the ops.
void ExpectCacheMatchesRebuild(const OpSet& set, ObjId obj) {
  auto cached = set.VisibleListElements(obj);
  auto fresh = set.ComputeVisibleListElements(obj);
  ASSERT_EQ(Ids(cached), Ids(fresh));
  for (size_t i = 0; i < cached.size(); i++) EXPECT_EQ(cached[i].op, fresh[i].op);
}

TEST(Sequence, EmptyText) {
  OpSet set = WithText();
  EXPECT_EQ(set.Text(kText), "");
  EXPECT_EQ(set.ListLen(kText), 0u);
  EXPECT_FALSE(set.ListGet(kText, 0));
  EXPECT_EQ(set.ListLen(ObjId{{99, 0}}), 0u);
}

TEST(Sequence, TypingInOrderAndAtTheHead) {
  OpSet set = WithText();
  EXPECT_EQ(set.Text(kText), "");  // fills the cache, which the inserts then keep
  Apply(set, InsertChar({2, 0}, kText, {}, "a"));
  Apply(set, InsertChar({3, 0}, kText, {2, 0}, "b"));
  Apply(set, InsertChar({4, 0}, kText, {3, 0}, "c"));
  EXPECT_EQ(set.Text(kText), "abc");
  Apply(set, InsertChar({5, 0}, kText, {}, "x"));
  EXPECT_EQ(set.Text(kText), "xabc");
  EXPECT_EQ(set.ListGet(kText, 1)->value.String(), "a");
  EXPECT_EQ(set.VisibleIndexOf(kText, {4, 0}), 3u);
  ExpectCacheMatchesRebuild(set, kText);
}

TEST(Sequence, ConcurrentInsertsAtOnePlaceOrderByIdOnEveryReplica) {
  std::vector<Op> ops = {InsertChar({2, 0}, kText, {}, "a"), InsertChar({3, 0}, kText, {2, 0}, "x"),
                         InsertChar({3, 1}, kText, {2, 0}, "y")};
  for (bool reversed : {false, true}) {
    OpSet set = WithText();
    set.Text(kText);
    Apply(set, ops[0]);
    Apply(set, ops[reversed ? 2 : 1]);
    Apply(set, ops[reversed ? 1 : 2]);
    EXPECT_EQ(set.Text(kText), "ayx");
  }
}

TEST(Sequence, ConcurrentRunsDoNotInterleave) {
  // "ab" typed by actor 0; "cd" typed concurrently after the head by actor 1.
  struct Case {
    uint64_t cd_first_counter;
    std::string want;
  };
  for (const Case& c : {Case{10, "cdab"}, Case{2, "abcd"}}) {
    std::vector<Op> ab = {InsertChar({5, 0}, kText, {}, "a"),
                          InsertChar({6, 0}, kText, {5, 0}, "b")};
    OpId c_id{c.cd_first_counter, 1};
    std::vector<Op> cd = {InsertChar(c_id, kText, {}, "c"),
                          InsertChar({c_id.counter + 1, 1}, kText, c_id, "d")};
    for (bool ab_first : {true, false}) {
      OpSet set = WithText();
      set.Text(kText);
      for (const Op& op : ab_first ? ab : cd) Apply(set, op);
      for (const Op& op : ab_first ? cd : ab) Apply(set, op);
      EXPECT_EQ(set.Text(kText), c.want) << "ab first: " << ab_first;
      ExpectCacheMatchesRebuild(set, kText);
    }
  }
}

TEST(Sequence, DeleteAndConcurrentUpdate) {
  OpSet set = WithText();
  set.Text(kText);
  Apply(set, InsertChar({2, 0}, kText, {}, "a"));
  Apply(set, InsertChar({3, 0}, kText, {2, 0}, "b"));
  Apply(set, InsertChar({4, 0}, kText, {3, 0}, "c"));
  Apply(set, SeqDelete({5, 0}, kText, {3, 0}, {{3, 0}}));
  EXPECT_EQ(set.Text(kText), "ac");
  // "a" deleted by one replica, set to "z" by another: the update keeps it alive.
  Apply(set, SeqDelete({6, 0}, kText, {2, 0}, {{2, 0}}));
  Op update{.id = {6, 1},
            .obj = kText,
            .key = Key::Seq({2, 0}),
            .value = types::NewStr("z"),
            .pred = {{2, 0}}};
  Apply(set, update);
  EXPECT_EQ(set.Text(kText), "zc");
  EXPECT_EQ(set.ElemWinner(kText, {2, 0})->id, (OpId{6, 1}));
  EXPECT_EQ(set.ElemWinner(kText, {3, 0}), nullptr);
  ExpectCacheMatchesRebuild(set, kText);
}

TEST(Sequence, NonStringValuesCountButAddNoText) {
  OpSet set = WithText();
  Op one = InsertChar({2, 0}, kText, {}, "");
  one.value = types::NewInt(1);
  Apply(set, one);
  Apply(set, InsertChar({3, 0}, kText, {2, 0}, "q"));
  Op mark_elem = InsertChar({4, 0}, kText, {3, 0}, "");
  mark_elem.action = Action::kMark;
  mark_elem.value = {};
  Apply(set, mark_elem);
  EXPECT_EQ(set.ListLen(kText), 3u);
  EXPECT_EQ(set.Text(kText), "q");
  // A Mark keyed at "q" with a greater id anchors a range there and leaves "q" its value.
  Apply(set, Op{.id = {5, 0},
                .obj = kText,
                .key = Key::Seq({3, 0}),
                .action = Action::kMark,
                .mark_name = "bold"});
  EXPECT_EQ(set.Text(kText), "q");
  EXPECT_EQ(set.ListLen(kText), 3u);
  EXPECT_EQ(set.ListGet(kText, 1)->id, (OpId{3, 0}));
  EXPECT_EQ(set.TextAt(kText, Clock({5})), "q");
  ExpectCacheMatchesRebuild(set, kText);
}

TEST(Sequence, MalformedOpsFallBackToRebuildingAndNeverLoop) {
  OpSet set = WithText();
  set.Text(kText);
  Apply(set, InsertChar({5, 0}, kText, {}, "a"));
  // Inserted after an element with a greater id, and after one that does not exist yet.
  Apply(set, InsertChar({3, 0}, kText, {5, 0}, "b"));
  Apply(set, InsertChar({8, 0}, kText, {7, 0}, "d"));
  EXPECT_EQ(set.Text(kText), "ab");
  Apply(set, InsertChar({7, 0}, kText, {5, 0}, "c"));
  EXPECT_EQ(set.Text(kText), "acdb");
  // The same id inserted after two elements: the walk visits it once.
  Apply(set, InsertChar({9, 0}, kText, {}, "e"));
  Apply(set, InsertChar({9, 0}, kText, {5, 0}, "e"));
  EXPECT_EQ(set.ListLen(kText), set.ComputeVisibleListElements(kText).size());
  ExpectCacheMatchesRebuild(set, kText);
}

// Ids close together are looked up in a table, ids spread far apart (or a far actor index) in a
// map: the order read must not depend on which.
TEST(Sequence, SparseIdsReadAsDenseOnes) {
  struct Case {
    uint64_t step;
    uint32_t other_actor;
    uint64_t first = 1;  // a later writer's counters start where the document stood
  };
  for (const Case& c : {Case{1, 1}, Case{1'000'000, 1}, Case{1, 100'000},
                        Case{1, 1, uint64_t{1} << 40}, Case{1, 2, UINT64_MAX - 8}}) {
    SCOPED_TRACE(c.step);
    SCOPED_TRACE(c.first);
    OpSet set = WithText();
    auto id = [&](uint64_t n, uint32_t actor = 0) { return OpId{n * c.step + c.first, actor}; };
    Apply(set, InsertChar(id(1), kText, {}, "a"));
    Apply(set, InsertChar(id(2), kText, id(1), "b"));
    Apply(set, InsertChar(id(3), kText, id(2), "c"));
    Apply(set, InsertChar(id(3, c.other_actor), kText, id(1), "y"));
    Apply(set, InsertChar(id(4), kText, {}, "x"));
    Apply(set, SeqDelete(id(5), kText, id(2), {id(2)}));
    EXPECT_EQ(set.Text(kText), "xayc");
    ExpectCacheMatchesRebuild(set, kText);
    // Edits after that read find elements by these ids in the cache it built.
    Apply(set, InsertChar(id(6), kText, id(3), "z"));
    Apply(set, SeqDelete(id(7), kText, id(1), {id(1)}));
    EXPECT_EQ(set.Text(kText), "xycz");
    ExpectCacheMatchesRebuild(set, kText);
  }
}

// In tree order a writer's insert at the head comes before its inserts after others' elements,
// whatever their counters: a writer's slots grow towards lower counters as well as higher ones.
TEST(Sequence, WritersSeenFromAnyCounterRead) {
  for (uint64_t first : {uint64_t{1000}, uint64_t{1} << 40}) {
    SCOPED_TRACE(first);
    OpSet set = WithText();
    auto id = [&](uint64_t n, uint32_t actor) { return OpId{first + n, actor}; };
    Apply(set, InsertChar(id(0, 2), kText, {}, "m"));
    Apply(set, InsertChar(id(500, 1), kText, id(0, 2), "s"));
    Apply(set, InsertChar(id(501, 1), kText, id(500, 1), "t"));
    Apply(set, InsertChar(id(900, 1), kText, {}, "r"));
    Apply(set, InsertChar(id(2, 1), kText, id(0, 2), "a"));
    EXPECT_EQ(set.Text(kText), "rmsta");
    ExpectCacheMatchesRebuild(set, kText);
  }
}

// A text's compact ops are walked where they are stored while the store is in tree order, as a
// loaded document's is, and from a sorted copy otherwise: both must read alike, at a clock too.
TEST(Sequence, StoreInTreeOrderReadsAsSortedOps) {
  // "abc" typed, "y" after "a", "x" at the head by another actor, then "b" deleted; in
  // tree order (by the element each follows or deletes, then by id).
  std::vector<Op> ops = {
      InsertChar({2, 0}, kText, {}, "a"),
      InsertChar({3, 1}, kText, {}, "x"),
      InsertChar({3, 0}, kText, {2, 0}, "b"),
      InsertChar({5, 0}, kText, {2, 0}, "y"),
      InsertChar({4, 0}, kText, {3, 0}, "c"),
      Op{.id = {6, 0}, .obj = kText, .key = Key::Seq({3, 0}), .action = Action::kDelete},
  };
  ops[2].succ = {{6, 0}};
  const Op mark{.id = {7, 0},
                .obj = kText,
                .key = Key::Seq({2, 0}),
                .action = Action::kMark,
                .value = types::NewBool(true),
                .mark_name = "bold"};
  struct Case {
    const char* what;
    bool with_mark;        // a full op among the sequence's ops
    bool promote;          // one compact op made full by a read
    Clock clock;           // read at this clock too
    const char* want_now;  // the text now
    const char* want_then;
  };
  const Case cases[] = {
      {"compact only", false, false, Clock({9, 9}), "xayc", "xayc"},
      {"at a clock", false, false, Clock({4}), "xayc", "abc"},
      {"with a mark", true, false, Clock({5, 3}), "xayc", "xaybc"},
      {"with a promoted op", false, true, Clock({3, 3}), "xayc", "xab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpSet in_order = WithText(), shuffled = WithText();
    for (const Op& op : ops) in_order.InsertOp(op);
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) shuffled.InsertOp(*op);
    for (OpSet* set : {&in_order, &shuffled}) {
      if (c.with_mark) set->InsertOp(mark);
      if (c.promote) {
        ASSERT_NE(set->FindOp({3, 0}), nullptr);
      }
      EXPECT_EQ(set->Text(kText), c.want_now);
      EXPECT_EQ(set->TextAt(kText, c.clock), c.want_then);
      ExpectCacheMatchesRebuild(*set, kText);
    }
  }
}

// Typing makes chains of elements, each the one child of the one before; another insert after
// an element of a chain, whose id sorts before or after the chain's next element, must read as
// if the chain were not there, and so must a repeated id that leads into a chain's middle.
TEST(Sequence, ChainsOfTypingReadAsSingleElements) {
  struct Case {
    const char* what;
    std::vector<Op> ops;  // in tree order, as a loaded document stores them
    const char* want;
  };
  const Case cases[] = {
      {"a chain",
       {InsertChar({2, 0}, kText, {}, "a"), InsertChar({3, 0}, kText, {2, 0}, "b"),
        InsertChar({4, 0}, kText, {3, 0}, "c")},
       "abc"},
      {"a greater id after a chain's element",
       {InsertChar({2, 0}, kText, {}, "a"), InsertChar({3, 0}, kText, {2, 0}, "b"),
        InsertChar({3, 1}, kText, {2, 0}, "y"), InsertChar({4, 0}, kText, {3, 0}, "c")},
       "aybc"},
      {"a smaller id after a chain's element",
       {InsertChar({2, 0}, kText, {}, "a"), InsertChar({2, 1}, kText, {2, 0}, "x"),
        InsertChar({3, 0}, kText, {2, 0}, "b"), InsertChar({4, 0}, kText, {3, 0}, "c")},
       "abcx"},
      {"a repeated id into a chain's middle",
       {InsertChar({2, 0}, kText, {}, "a"), InsertChar({8, 0}, kText, {}, "y"),
        InsertChar({3, 0}, kText, {2, 0}, "b"), InsertChar({4, 0}, kText, {3, 0}, "c"),
        InsertChar({5, 0}, kText, {4, 0}, "d"), InsertChar({4, 0}, kText, {8, 0}, "C")},
       "yCdab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpSet set = WithText();
    for (const Op& op : c.ops) set.InsertOp(op);
    EXPECT_EQ(set.Text(kText), c.want);
    EXPECT_EQ(set.TextAt(kText, Clock({9, 9})), c.want);
  }
}

TEST(Sequence, SeqPlaces) {
  OpSet set = WithText();
  Apply(set, InsertChar({2, 0}, kText, {}, "a"));
  Apply(set, InsertChar({3, 0}, kText, {2, 0}, "b"));
  Apply(set, InsertChar({4, 0}, kText, {3, 0}, "c"));
  Apply(set, SeqDelete({5, 0}, kText, {3, 0}, {{3, 0}}));
  std::vector<OpId> ids = {{2, 0}, {3, 0}, {4, 0}, {9, 9}, {3, 0}};
  auto places = set.SeqPlaces(kText, ids);
  ASSERT_EQ(places.size(), 5u);
  auto expect = [](const SeqPlace& p, uint64_t before, bool visible, bool found) {
    EXPECT_EQ(p.before, before);
    EXPECT_EQ(p.visible, visible);
    EXPECT_EQ(p.found, found);
  };
  expect(places[0], 0, true, true);
  expect(places[1], 1, false, true);
  expect(places[2], 1, true, true);
  expect(places[3], 0, false, false);
  expect(places[4], 1, false, true);
  EXPECT_TRUE(set.SeqPlaces(kText, {}).empty());
}

// Replicas make random edits and exchange them in random causal orders while reading all the
// time, so that every op meets a live cache. Every replica must agree with a rebuild of its
// own ops and, once all ops are exchanged, with the others.
TEST(Sequence, RandomConcurrentEditingConverges) {
  constexpr int kReplicas = 3;
  for (unsigned seed = 1; seed <= 8; seed++) {
    std::mt19937 rng(seed);
    std::vector<Op> log;
    struct Replica {
      OpSet set;
      std::vector<bool> known;
    };
    std::vector<Replica> replicas(kReplicas);
    Op make = MakeObject({1, 0}, "t", ObjType::kText);
    log.push_back(make);
    for (Replica& r : replicas) {
      Apply(r.set, make);
      r.known.push_back(true);
    }
    auto deliver = [&](Replica& to, const Replica& from) {
      for (size_t i = 0; i < log.size(); i++) {
        if (from.known[i] && !to.known[i]) {
          Apply(to.set, log[i]);
          to.known[i] = true;
        }
      }
    };
    for (int step = 0; step < 200; step++) {
      uint32_t who = rng() % kReplicas;
      Replica& r = replicas[who];
      if (rng() % 10 == 0) {
        deliver(r, replicas[rng() % kReplicas]);
        continue;
      }
      uint64_t len = r.set.ListLen(kText);
      OpId id{r.set.MaxOp() + 1, who};
      uint32_t kind = rng() % 10;
      Op op;
      if (len == 0 || kind < 6) {
        uint64_t at = len == 0 ? 0 : rng() % (len + 1);
        OpId after = at == 0 ? OpId{} : r.set.ListElementAt(kText, at - 1)->elem_id;
        op = InsertChar(id, kText, after, std::string(1, static_cast<char>('a' + rng() % 26)));
      } else {
        ListElement e = *r.set.ListElementAt(kText, rng() % len);
        if (kind < 9) {
          op = SeqDelete(id, kText, e.elem_id, {e.op->id});
        } else {
          op = Op{.id = id,
                  .obj = kText,
                  .key = Key::Seq(e.elem_id),
                  .value = types::NewStr("#"),
                  .pred = {e.op->id}};
        }
      }
      log.push_back(op);
      for (Replica& other : replicas) other.known.push_back(false);
      Apply(r.set, op);
      r.known.back() = true;
      ExpectCacheMatchesRebuild(r.set, kText);
    }
    for (Replica& to : replicas) {
      for (const Replica& from : replicas) deliver(to, from);
    }
    for (Replica& to : replicas) {
      for (const Replica& from : replicas) deliver(to, from);
    }
    std::string want = replicas[0].set.Text(kText);
    for (const Replica& r : replicas) {
      EXPECT_EQ(r.set.Text(kText), want) << "seed " << seed;
      ExpectCacheMatchesRebuild(r.set, kText);
    }
    EXPECT_EQ(InsertedOneByOne(replicas[1].set.AllOpsSorted()).Text(kText), want);
  }
}

TEST(SeqIndex, ManyElementsStayCountedThroughSplits) {
  SeqIndex seq;
  Op dummy;
  std::vector<OpId> order;
  // Alternate between appending and inserting at the front so that leaves and inner nodes split
  // at both ends.
  for (uint64_t i = 1; i <= 5000; i++) {
    OpId id{i, 0};
    seq.Integrate(i % 2 == 0 || order.empty() ? order.empty() ? OpId{} : order.back() : OpId{},
                  SeqEntry{id, i % 3 == 0 ? OpRef() : OpRef::Full(&dummy), 'x'});
    if (i % 2 == 0 || order.size() == 0) {
      order.push_back(id);
    } else {
      order.insert(order.begin(), id);
    }
  }
  ASSERT_EQ(seq.Size(), order.size());
  uint64_t visible = 0;
  size_t i = 0;
  seq.ForEach([&](const SeqEntry& e) {
    EXPECT_EQ(e.elem, order[i++]);
    if (e.winner) {
      EXPECT_EQ(seq.VisibleBefore(e.elem), visible);
      EXPECT_EQ(seq.VisibleAt(visible).elem, e.elem);
      visible++;
    }
    return true;
  });
  EXPECT_EQ(seq.VisibleSize(), visible);
  seq.SetWinner(order[0], OpRef(), 0);
  seq.SetWinner(order[1], OpRef::Full(&dummy), 'x');
  uint64_t count = 0;
  seq.ForEachVisibleFrom(0, [&](const SeqEntry&) { return ++count > 0; });
  EXPECT_EQ(count, seq.VisibleSize());
}

// A filled index answers as one built element by element, at sizes around leaf and inner node
// boundaries, and keeps answering so through later inserts that split its full leaves.
TEST(SeqIndex, FilledMatchesAppended) {
  Op dummy;
  for (uint64_t n : {0, 1, 63, 64, 65, 2047, 2048, 2049, 70000}) {
    SCOPED_TRACE(n);
    std::vector<SeqEntry> entries;
    for (uint64_t i = 1; i <= n; i++) {
      entries.push_back(SeqEntry{{i, 0}, i % 3 == 0 ? OpRef() : OpRef::Full(&dummy), 'x'});
    }
    SeqIndex filled, appended;
    filled.Fill(entries);
    for (const SeqEntry& e : entries) appended.Append(e);
    // Every third element gets a new neighbour, landing in the middle of full leaves.
    for (uint64_t i = 3; i <= n; i += 3) {
      SeqEntry extra{{n + i, 1}, OpRef::Full(&dummy), 'y'};
      ASSERT_TRUE(filled.Integrate({i, 0}, extra));
      ASSERT_TRUE(appended.Integrate({i, 0}, extra));
    }
    ASSERT_EQ(filled.Size(), appended.Size());
    ASSERT_EQ(filled.VisibleSize(), appended.VisibleSize());
    std::vector<OpId> order;
    appended.ForEach([&](const SeqEntry& e) {
      order.push_back(e.elem);
      return true;
    });
    size_t i = 0;
    filled.ForEach([&](const SeqEntry& e) {
      EXPECT_EQ(e.elem, order[i++]);
      EXPECT_EQ(filled.VisibleBefore(e.elem), appended.VisibleBefore(e.elem));
      return true;
    });
    for (uint64_t v = 0; v < filled.VisibleSize(); v += 97) {
      EXPECT_EQ(filled.VisibleAt(v).elem, appended.VisibleAt(v).elem);
    }
    std::string a, b;
    filled.AppendText(a);
    appended.AppendText(b);
    EXPECT_EQ(a, b);
  }
}

// Elements are found by id, and kept in order, after leaf splits have moved them, whatever the
// shape of the ids: dense counters, counters far apart (each in a page of its own), many actors
// in turn. Runs typed after the previous element cut full leaves where they are typed.
TEST(SeqIndex, FindsElementsMovedBySplits) {
  struct IdShape {
    const char* name;
    uint64_t step;    // between the counters of consecutive elements
    uint32_t actors;  // taking turns
    OpId Id(uint64_t i) const { return OpId{i * step, static_cast<uint32_t>(i % actors)}; }
  };
  const IdShape shapes[] = {{"dense", 1, 1}, {"sparse", 1'000'003, 1}, {"many actors", 1, 97}};
  Op dummy;
  for (const IdShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    SeqIndex seq;
    std::vector<OpId> held, order;
    std::mt19937 rng(11);
    for (uint64_t i = 1; i <= 6000; i++) {
      // Every id is above all held, so the element lands right after `after`.
      OpId after;
      if (!held.empty() && rng() % 8 != 0) {
        after = rng() % 4 != 0 ? held.back() : held[rng() % held.size()];
      }
      OpId id = shape.Id(i);
      OpRef winner = i % 5 == 0 ? OpRef() : OpRef::Full(&dummy);
      ASSERT_TRUE(seq.Integrate(after, SeqEntry{id, winner, 'x'}));
      held.push_back(id);
      auto at = after.IsZero() ? order.begin() : std::find(order.begin(), order.end(), after) + 1;
      order.insert(at, id);
    }
    ASSERT_EQ(seq.Size(), held.size());
    uint64_t visible = 0;
    size_t next = 0;
    seq.ForEach([&](const SeqEntry& e) {
      EXPECT_EQ(e.elem, order[next++]);
      EXPECT_EQ(seq.WinnerOf(e.elem), e.winner);
      if (e.winner) {
        EXPECT_EQ(seq.VisibleBefore(e.elem), visible++);
      }
      return true;
    });
    for (OpId id : held) ASSERT_TRUE(seq.Contains(id)) << id.String();
    EXPECT_FALSE(seq.Contains(shape.Id(6001)));
    EXPECT_FALSE(seq.Contains(OpId{held[0].counter, held[0].actor_idx + 1000}));
  }
}

// Reads by visible index between edits, mostly near the last read as typing and deleting at a
// cursor make them, answer as a plain list does: the leaf remembered from the last read is
// trusted only while no edit elsewhere changed what lies before it.
TEST(SeqIndex, ReadsNearTheLastOneSeeEveryEdit) {
  Op dummy;
  SeqIndex seq;
  std::vector<std::pair<OpId, bool>> model;  // element, visible
  std::mt19937 rng(5);
  uint64_t cursor = 0;
  auto visible_ids = [&] {
    std::vector<OpId> out;
    for (const auto& [id, visible] : model) {
      if (visible) out.push_back(id);
    }
    return out;
  };
  for (uint64_t i = 1; i <= 6000; i++) {
    std::vector<OpId> visible = visible_ids();
    ASSERT_EQ(seq.VisibleSize(), visible.size());
    if (!visible.empty()) {
      // Near the cursor most of the time, anywhere else now and then.
      cursor = rng() % 8 == 0 ? rng() % visible.size()
                              : std::min<uint64_t>(cursor + rng() % 3, visible.size() - 1);
      ASSERT_EQ(seq.VisibleAt(cursor).elem, visible[cursor]) << "step " << i;
    }
    size_t at = model.empty() ? 0 : rng() % model.size();
    if (rng() % 3 == 0 && !model.empty()) {
      // Hide or show an element, at the cursor or anywhere.
      if (!visible.empty() && rng() % 2 == 0) {
        at =
            std::find(model.begin(), model.end(), std::pair{visible[cursor], true}) - model.begin();
      }
      model[at].second = !model[at].second;
      seq.SetWinner(model[at].first, model[at].second ? OpRef::Full(&dummy) : OpRef(), 'x');
    } else {
      // Ids rise, so each lands right after the element it follows.
      OpId after = model.empty() || rng() % 16 == 0 ? OpId{} : model[at].first;
      ASSERT_TRUE(seq.Integrate(after, SeqEntry{{i, 0}, OpRef::Full(&dummy), 'x'}));
      model.insert(after.IsZero() ? model.begin() : model.begin() + static_cast<long>(at) + 1,
                   {OpId{i, 0}, true});
    }
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
