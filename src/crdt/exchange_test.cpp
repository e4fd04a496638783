// Changes leaving one document and entering another: walks, ordering, batches, fork and merge,
// and copies that converge whatever way their changes travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/doc_test_util.h"
#include "crdt/dump_test_util.h"
#include "crdt/errors.h"
#include "crdt/hostile_inputs_test_util.h"
#include "crdt/random_edits_test_util.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(Bytes(16, b)); }

ChangeHash HashOf(const Bytes& change) {
  return storage::ComputeHash(storage::ChunkType::kChange, change);
}

// One commit of a new value under `key`.
ChangeHash PutAndCommit(Doc& doc, const std::string& key, int64_t value) {
  doc.Put(kRootObjId, key, NewInt(value));
  doc.Commit(key, value);
  return doc.Heads().back();
}

std::vector<ChangeHash> Sorted(std::vector<ChangeHash> h) {
  std::sort(h.begin(), h.end());
  return h;
}

// History a <- b <- c and a <- d, acquired in the order a, b, c, d; heads c and d.
struct Diamond {
  Doc doc = Doc::NewWithActorId(Actor(1));
  ChangeHash a, b, c, d;
  Diamond() {
    a = PutAndCommit(doc, "a", 1);
    Doc side = doc.ForkWithActorId(Actor(2));
    b = PutAndCommit(doc, "b", 2);
    c = PutAndCommit(doc, "c", 3);
    d = PutAndCommit(side, "d", 4);
    EXPECT_TRUE(doc.Merge(side).ok());
  }
};

TEST(Exchange, WalksFromTheHeads) {
  Diamond h;
  ASSERT_EQ(Sorted(h.doc.Heads()), Sorted({h.c, h.d}));
  struct Case {
    std::vector<ChangeHash> since;
    std::vector<ChangeHash> walk;     // breadth first from the heads
    std::vector<ChangeHash> changes;  // dependencies first, ties in acquired order
  };
  ChangeHash unknown;
  unknown.bytes[3] = 9;
  for (const Case& t : std::vector<Case>{
           {{}, {h.c, h.d, h.b, h.a}, {h.a, h.b, h.d, h.c}},
           {{unknown}, {h.c, h.d, h.b, h.a}, {h.a, h.b, h.d, h.c}},
           // a is reached through d although it is an ancestor of b.
           {{h.b}, {h.c, h.d, h.a}, {h.a, h.c, h.d}},
           {{h.b, h.d}, {h.c}, {h.c}},
           {{h.c, h.d}, {}, {}},
       }) {
    EXPECT_EQ(h.doc.ChangeHashesSince(t.since), t.walk);
    std::vector<ChangeHash> got;
    for (const Bytes& c : h.doc.ChangesSince(t.since)) got.push_back(HashOf(c));
    EXPECT_EQ(got, t.changes);
  }
  std::vector<ChangeMeta> meta = h.doc.ChangeMetadata();
  ASSERT_EQ(meta.size(), 4u);
  EXPECT_EQ(meta[2].hash, h.c);
  EXPECT_EQ(meta[2].message, "c");
  EXPECT_EQ(meta[2].time, 3);
  EXPECT_EQ(meta[2].deps, std::vector<ChangeHash>{h.b});
}

TEST(Exchange, HeaderOriginAndClock) {
  Doc doc = Doc::NewWithActorId(Actor(5));
  EXPECT_TRUE(doc.Changes().empty());
  EXPECT_TRUE(doc.ChangeMetadata().empty());
  EXPECT_TRUE(doc.OpClock().empty());
  doc.Put(kRootObjId, "x", NewInt(1));
  doc.Put(kRootObjId, "y", NewInt(2));
  doc.Commit("first", 77);
  doc.Put(kRootObjId, "z", NewInt(3));  // pending ops count in the clock
  Bytes change = doc.Changes().at(0);
  ChangeMeta meta = ParseChangeHeader(change).value();
  EXPECT_EQ(meta.hash, doc.Heads()[0]);
  EXPECT_EQ(meta.time, 77);
  EXPECT_EQ(meta.message, "first");
  EXPECT_TRUE(meta.deps.empty());
  auto [author, start] = ChangeOrigin(change).value();
  EXPECT_EQ(author, Actor(5));
  EXPECT_EQ(start, 1u);
  auto clock = doc.OpClock();
  EXPECT_EQ(clock.size(), 1u);
  EXPECT_EQ(clock[std::string(16, '\x05')], 3u);
  Bytes cut(change.begin(), change.begin() + 10);
  EXPECT_EQ(ParseChangeHeader(cut).error().Text().rfind("parsing change header: ", 0), 0u);
  EXPECT_FALSE(ChangeOrigin(cut).ok());
}

// The diamond's changes by name.
struct DiamondChanges {
  Diamond h;
  Bytes a, b, c, d;
  DiamondChanges() {
    for (const Bytes& change : h.doc.Changes()) {
      ChangeHash hash = HashOf(change);
      (hash == h.a ? a : hash == h.b ? b : hash == h.c ? c : d) = change;
    }
  }
};

// A change is taken whatever the number of bytes its ops are written in: its ops written again
// (as a document does when it sends on a change it holds) may pack tighter than they came.
TEST(Exchange, ChangesAreTakenHoweverTightlyTheirOpsAreWritten) {
  // 375 values under one key, each superseding 198 ops, the counts written one by one.
  const uint64_t n = 375, preds = 198;
  Bytes counts;
  encoding::AppendLiteralHeader(counts, n);
  for (uint64_t i = 0; i < n; i++) encoding::AppendULEB128(counts, preds);
  std::vector<columnar::RawColumn> loose = {
      Runs().Repeat(n, 0).Column(columnar::kIdActor),
      Runs().RepeatSigned(n, 1).Column(columnar::kIdCtr),
      Runs().RepeatStr(n, "k").Column(columnar::kKeyStr),
      Runs().Repeat(n, 1).Column(columnar::kAction),
      columnar::RawColumn::Owned(columnar::kPredCount, counts),
      Runs().Repeat(n * preds, 0).Column(columnar::kPredActor),
      Runs().RepeatSigned(n * preds, 1).Column(columnar::kPredCtr),
  };
  const Bytes actor = Actor(5).Bytes();
  Bytes loose_body = storage::AppendChangeChunkData({}, actor, 1, 1, 0, "", {}, loose);
  std::vector<opset::Op> ops =
      columnar::DecodeChangeOps(storage::ParseChangeChunk(loose_body, {}).value().op_columns)
          .value();
  ASSERT_EQ(ops.size(), n);
  Bytes tight_body =
      storage::AppendChangeChunkData({}, actor, 1, 1, 0, "", {}, columnar::EncodeChangeOps(ops));
  ASSERT_LT(tight_body.size() * 10, loose_body.size());
  std::vector<std::string> dumps;
  for (const Bytes& body : {loose_body, tight_body}) {
    Doc doc = Doc::NewWithActorId(Actor(6));
    base::Result<void> applied = doc.ApplyChanges(std::vector<Bytes>{body});
    ASSERT_TRUE(applied.ok()) << applied.error().Text();
    dumps.push_back(Dump(doc));
  }
  EXPECT_EQ(dumps[0], dumps[1]);
}

TEST(Exchange, ChangesFromElsewhere) {
  // A change without ops records its start op as its highest; a change by an unknown actor adds
  // the actor, and an actor number beyond the change's list is the change's author.
  Bytes empty = storage::AppendChangeChunkData({}, Actor(4).Bytes(), 1, 7, 0, "", {},
                                               columnar::EncodeChangeOps({}));
  opset::Op op{.id = {1, 5}, .key = opset::Key::Map("k"), .value = NewInt(1)};
  Bytes stray = storage::AppendChangeChunkData({}, Actor(6).Bytes(), 1, 1, 0, "", {},
                                               columnar::EncodeChangeOps(std::vector{op}));
  Doc doc = Doc::NewWithActorId(Actor(9));
  ASSERT_TRUE(doc.ApplyChanges(std::vector<Bytes>{empty, stray}).ok());
  EXPECT_EQ(DocTestPeer::Records(doc).at(0).max_op, 7u);
  EXPECT_EQ(doc.Actors(), (std::vector<ActorId>{Actor(4), Actor(6), Actor(9)}));
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("k"))->id.actor, Actor(6));
  EXPECT_EQ(doc.Heads().size(), 2u);
}

TEST(Exchange, AnOpIdGivenToAnotherOpIsRefused) {
  // Two devices writing as one actor from the same point give different ops the same ids.
  Doc base = Doc::NewWithActorId(Actor(1));
  PutAndCommit(base, "a", 1);
  auto writeAsTwo = [&](const std::string& key, int64_t value, const std::string& message) {
    Doc side = base.ForkWithActorId(Actor(2));
    side.Put(kRootObjId, key, NewInt(value));
    side.Commit(message, value);
    return side.Changes().back();
  };
  Bytes x = writeAsTwo("x", 1, "x"), y = writeAsTwo("y", 2, "y");
  Bytes x_said_otherwise = writeAsTwo("x", 1, "said otherwise");
  ASSERT_NE(HashOf(x), HashOf(x_said_otherwise));
  const std::string refused = "crdt: op 2@" + Actor(2).Hex() + " of change ";
  struct Case {
    const char* name;
    std::vector<Bytes> held, batch;
    bool applies;
  };
  for (const Case& t : std::vector<Case>{
           {"after the other", {x}, {y}, false},
           {"in one batch", {}, {x, y}, false},
           // The very op again under another hash, as a document holding it under none meets it.
           {"the same op, said otherwise", {x}, {x_said_otherwise}, true},
           // Whether it comes after the other or beside it: copies must not part by that.
           {"the same op, said otherwise, in one batch", {}, {x, x_said_otherwise}, true},
       }) {
    SCOPED_TRACE(t.name);
    Doc doc = base.ForkWithActorId(Actor(9));
    ASSERT_TRUE(doc.ApplyChanges(t.held).ok());
    const std::string before = Dump(doc);
    const std::vector<ChangeHash> heads = doc.Heads();
    base::Result<void> done = doc.ApplyChanges(t.batch);
    if (t.applies) {
      EXPECT_TRUE(done.ok()) << done.error().Text();
      EXPECT_EQ(doc.Get(kRootObjId, MapProp("x"))->value.scalar.Int(), 1);
      continue;
    }
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().Text().substr(0, refused.size()), refused);
    EXPECT_EQ(Dump(doc), before);
    EXPECT_EQ(doc.Heads(), heads);
  }
}

TEST(Exchange, OrderedBatches) {
  DiamondChanges x;
  struct Case {
    const char* name;
    std::vector<Bytes> batch;
    std::string error;  // empty: applies
  };
  for (const Case& t : std::vector<Case>{
           {"reversed", {x.d, x.c, x.b}, ""},
           {"repeated, its dependencies held", {x.d, x.d}, ""},
           {"empty", {}, ""},
           // The repeated change's in-degree reaches zero only once.
           {"repeated with its dependency",
            {x.c, x.c, x.b},
            "crdt: cannot dependency-order 3 changes (ordered 2; missing dependency or cycle)"},
           {"missing dependency",
            {x.c, x.d},
            "crdt: cannot dependency-order 2 changes (ordered 1; missing dependency or cycle)"},
           {"unparsable", {x.b, Bytes{1, 2, 3}}, "parsing change for ordering: "},
       }) {
    SCOPED_TRACE(t.name);
    Doc doc = Doc::NewWithActorId(Actor(9));
    ASSERT_TRUE(doc.ApplyChangesOrdered(std::vector<Bytes>{x.a}).ok());
    base::Result<void> done = doc.ApplyChangesOrdered(t.batch);
    if (t.error.empty()) {
      ASSERT_TRUE(done.ok()) << done.error().Text();
      continue;
    }
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().Text().substr(0, t.error.size()), t.error);
    // Nothing of a failed batch stays.
    EXPECT_EQ(doc.Heads(), std::vector<ChangeHash>{x.h.a});
    EXPECT_EQ(doc.Actors(), (std::vector<ActorId>{Actor(1), Actor(9)}));
    EXPECT_EQ(doc.Keys(kRootObjId), std::vector<std::string>{"a"});
  }
}

TEST(Exchange, AppliedChangesReadAsTheSource) {
  Diamond h;
  Doc doc = Doc::NewWithActorId(Actor(9));
  std::vector<Bytes> all = h.doc.Changes();
  ASSERT_TRUE(doc.ApplyChangesOrdered(std::vector<Bytes>(all.rbegin(), all.rend())).ok());
  EXPECT_EQ(Dump(doc), Dump(h.doc));
  EXPECT_EQ(Sorted(doc.Heads()), Sorted(h.doc.Heads()));
  EXPECT_EQ(doc.Actors(), (std::vector<ActorId>{Actor(1), Actor(2), Actor(9)}));
  // Again, in any form: nothing changes.
  std::string before = Dump(doc);
  ASSERT_TRUE(doc.ApplyChanges(all).ok());
  ASSERT_TRUE(doc.ApplyChangesOrdered(all).ok());
  EXPECT_EQ(doc.ChangeMetadata().size(), 4u);
  EXPECT_EQ(Dump(doc), before);
  // The writer continues above every counter it has seen.
  doc.Put(kRootObjId, "e", NewInt(5));
  doc.Commit("", 0);
  EXPECT_EQ(ChangeOrigin(doc.ChangesSince(h.doc.Heads()).at(0))->second, 4u);

  // In the given order, a change must follow what it depends on.
  DiamondChanges x;
  Doc strict = Doc::NewWithActorId(Actor(9));
  base::Result<void> done = strict.ApplyChanges(std::vector<Bytes>{x.b, x.a});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().Text().rfind("crdt: change ", 0), 0u);
  EXPECT_TRUE(strict.Heads().empty());
  // Unless the caller vouches for the dependency, as for changes a saved document covers.
  ApplyOptions vouched;
  vouched.present.insert(h.a);
  ASSERT_TRUE(strict.ApplyChangesOrdered(std::vector<Bytes>{x.c, x.b}, vouched).ok());
  EXPECT_EQ(strict.Heads(), std::vector<ChangeHash>{h.c});
}

TEST(Exchange, ForkCommitsPendingOpsAndStaysApart) {
  Doc doc = Doc::NewWithActorId(Actor(3));
  doc.Put(kRootObjId, "k", NewInt(1));
  Doc fork = doc.ForkWithActorId(Actor(1));
  ASSERT_EQ(doc.ChangeMetadata().size(), 1u);
  EXPECT_EQ(doc.ChangeMetadata()[0].time, 0);
  EXPECT_EQ(doc.ChangeMetadata()[0].message, "");
  EXPECT_EQ(fork.Heads(), doc.Heads());
  // The new actor stays last until the table is sorted again.
  EXPECT_EQ(fork.Actors(), (std::vector<ActorId>{Actor(3), Actor(1)}));
  fork.Put(kRootObjId, "k", NewInt(2));
  fork.Commit("", 1);
  doc.Put(kRootObjId, "j", NewInt(3));
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("k"))->value.scalar.Int(), 1);
  EXPECT_FALSE(fork.Get(kRootObjId, MapProp("j")).ok());
  // The fork's first change has sequence number 1 and continues the counters.
  EXPECT_EQ(ChangeOrigin(fork.ChangesSince(doc.Heads()).at(0))->second, 2u);

  // An empty batch still sorts the table.
  Doc resorted = doc.ForkWithActorId(Actor(2));
  ASSERT_TRUE(resorted.ApplyChanges({}).ok());
  EXPECT_EQ(resorted.Actors(), (std::vector<ActorId>{Actor(2), Actor(3)}));

  // Merging leaves the other's pending ops behind and sorts the table.
  fork.Put(kRootObjId, "pending", NewInt(4));
  ASSERT_TRUE(doc.Merge(fork).ok());
  EXPECT_EQ(doc.Actors(), (std::vector<ActorId>{Actor(1), Actor(3)}));
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("k"))->value.scalar.Int(), 2);
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("j"))->value.scalar.Int(), 3);
  EXPECT_FALSE(doc.Get(kRootObjId, MapProp("pending")).ok());
  EXPECT_EQ(doc.Heads().size(), 2u);
}

// --- Convergence ---

std::vector<Doc> ThreeCopies(std::mt19937& rng) {
  Doc base = Doc::NewWithActorId(Actor(0x20));
  AddEditedObjects(base);
  base.Commit("base", 0);
  std::vector<Doc> copies;
  copies.push_back(base.ForkWithActorId(Actor(0x30)));
  copies.push_back(base.ForkWithActorId(Actor(0x10)));
  copies.push_back(std::move(base));
  for (Doc& doc : copies) {
    for (int change = 0; change < 1 + static_cast<int>(rng() % 6); change++) {
      for (int edit = 0; edit < 1 + static_cast<int>(rng() % 4); edit++) RandomEdit(doc, rng);
      doc.Commit("", change);
    }
  }
  return copies;
}

// `from`'s changes in a random order and random batches; a batch whose dependencies have not
// arrived fails whole and is offered again after the others, or joined with them.
void SendShuffled(const Doc& from, Doc& to, std::mt19937& rng) {
  std::vector<Bytes> changes =
      from.ChangesSince(rng() % 2 ? to.Heads() : std::vector<ChangeHash>{});
  std::shuffle(changes.begin(), changes.end(), rng);
  std::vector<std::vector<Bytes>> batches;
  for (size_t i = 0; i < changes.size();) {
    size_t n = 1 + rng() % 4;
    batches.emplace_back(changes.begin() + i, changes.begin() + std::min(changes.size(), i + n));
    i += n;
  }
  while (!batches.empty()) {
    std::vector<std::vector<Bytes>> failed;
    for (auto& batch : batches) {
      std::vector<ChangeHash> heads = to.Heads();
      if (!to.ApplyChangesOrdered(batch).ok()) {
        ASSERT_EQ(to.Heads(), heads);
        failed.push_back(std::move(batch));
      }
    }
    // Batches may wait on each other; joined, they hold every dependency.
    if (!failed.empty() && failed.size() == batches.size()) {
      std::vector<Bytes> all;
      for (auto& b : failed) all.insert(all.end(), b.begin(), b.end());
      ASSERT_TRUE(to.ApplyChangesOrdered(all).ok());
      failed.clear();
    }
    batches = std::move(failed);
  }
}

void ExpectConverged(std::vector<Doc>& copies) {
  for (Doc& doc : copies) {
    EXPECT_EQ(Dump(doc), Dump(copies[0]));
    EXPECT_EQ(Sorted(doc.Heads()), Sorted(copies[0].Heads()));
    EXPECT_EQ(doc.OpClock(), copies[0].OpClock());
    // Saved and loaded back, a copy reads the same, at its heads too.
    Doc loaded = Doc::Load(doc.Save().value()).value();
    EXPECT_EQ(Dump(loaded), Dump(doc));
    EXPECT_EQ(loaded.TextAt(ObjAt(loaded, "text"), loaded.Heads()).value(),
              doc.Text(ObjAt(doc, "text")).value());
    // Every earlier change is found again in the loaded history, and reads as it read.
    for (const ChangeMeta& meta : doc.ChangeMetadata()) {
      EXPECT_EQ(loaded.TextAt(ObjAt(loaded, "text"), {meta.hash}).value(),
                doc.TextAt(ObjAt(doc, "text"), {meta.hash}).value());
      EXPECT_EQ(loaded.KeysAt(ObjAt(loaded, "map"), {meta.hash}).value(),
                doc.KeysAt(ObjAt(doc, "map"), {meta.hash}).value());
    }
  }
}

// Runs the protocol, every message through its byte form, until neither side has anything to
// say; the number of rounds taken.
int SyncLevel(Doc& a, Doc& b) {
  sync::State sa, sb;
  for (int round = 0; round < 50; round++) {
    std::optional<sync::Message> to_b = a.GenerateSyncMessage(sa);
    std::optional<sync::Message> to_a = b.GenerateSyncMessage(sb);
    if (!to_b && !to_a) return round;
    auto deliver = [](Doc& doc, sync::State& state, const sync::Message& msg) {
      EXPECT_TRUE(doc.ReceiveSyncMessage(state, sync::Message::Decode(msg.Encode()).value()).ok());
    };
    if (to_b) deliver(b, sb, *to_b);
    if (to_a) deliver(a, sa, *to_a);
  }
  ADD_FAILURE() << "sync does not settle";
  return -1;
}

enum class Route { kChanges, kMerge, kSync };

TEST(Exchange, CopiesConvergeWhicheverWayChangesTravel) {
  for (Route route : {Route::kChanges, Route::kMerge, Route::kSync}) {
    for (uint32_t seed = 1; seed <= 12; seed++) {
      SCOPED_TRACE(testing::Message() << "route " << static_cast<int>(route) << " seed " << seed);
      std::mt19937 rng(seed);
      std::vector<Doc> copies = ThreeCopies(rng);
      int reloads = 0;
      auto exchange = [&](size_t from, size_t to) {
        if (route == Route::kMerge) {
          // Now and then the sender is a copy saved and loaded again, under a new writer: its
          // history then travels as loaded rows.
          if (rng() % 3 == 0) {
            copies[from] = Doc::LoadWithActorId(copies[from].Save().value(),
                                                Actor(static_cast<uint8_t>(0x40 + reloads++)))
                               .value();
          }
          ASSERT_TRUE(copies[to].Merge(copies[from]).ok());
        } else if (route == Route::kSync) {
          SyncLevel(copies[from], copies[to]);
        } else {
          SendShuffled(copies[from], copies[to], rng);
        }
      };
      // Random pairs first, then a ring that leaves every copy with everything.
      for (int i = 0; i < 4; i++) {
        size_t from = rng() % 3, to = (from + 1 + rng() % 2) % 3;
        exchange(from, to);
        for (int e = 0; e < 3; e++) RandomEdit(copies[from], rng);
        copies[from].Commit("", 100 + i);
      }
      for (size_t i = 0; i < 4; i++) exchange(i % 3, (i + 1) % 3);
      exchange(0, 2);
      exchange(2, 1);
      ExpectConverged(copies);
      std::string before = Dump(copies[1]);
      exchange(0, 1);
      EXPECT_EQ(Dump(copies[1]), before);
      EXPECT_EQ(Sorted(copies[1].Heads()), Sorted(copies[0].Heads()));
    }
  }
}

TEST(Sync, BringsCopiesLevelFromAnySplit) {
  struct Case {
    const char* name;
    int shared, only_a, only_b;  // changes made before forking, then on each side
  };
  for (const Case& t : std::vector<Case>{{"shared prefix", 6, 4, 3},
                                         {"disjoint", 0, 5, 4},
                                         {"one empty", 0, 7, 0},
                                         {"both empty", 0, 0, 0},
                                         {"already level", 5, 0, 0}}) {
    SCOPED_TRACE(t.name);
    std::mt19937 rng(t.shared * 100 + t.only_a * 10 + t.only_b);
    Doc a = Doc::NewWithActorId(Actor(0xA0));
    ASSERT_TRUE(a.PutObject(kRootObjId, "text", ObjType::kText).ok());
    auto commits = [&](Doc& doc, int n) {
      for (int i = 0; i < n; i++) {
        ObjId text = ObjAt(doc, "text");
        ASSERT_TRUE(doc.SpliceText(text, rng() % (doc.Length(text) + 1), 0, "xy").ok());
        doc.Put(kRootObjId, std::string(1, 'a' + rng() % 5), NewInt(i));
        doc.Commit("", i);
      }
    };
    if (t.shared > 0) {
      commits(a, t.shared);
    } else {
      a = Doc::NewWithActorId(Actor(0xA0));
    }
    Doc b = t.shared > 0 ? a.ForkWithActorId(Actor(0xB0)) : Doc::NewWithActorId(Actor(0xB0));
    for (Doc* doc : {&a, &b}) {
      if (t.shared == 0) {
        ASSERT_TRUE(doc->PutObject(kRootObjId, "text", ObjType::kText).ok());
      }
    }
    commits(a, t.only_a);
    commits(b, t.only_b);
    EXPECT_LE(SyncLevel(a, b), 4);
    EXPECT_EQ(Dump(a), Dump(b));
    EXPECT_EQ(Sorted(a.Heads()), Sorted(b.Heads()));
    EXPECT_EQ(a.ChangeMetadata().size(), b.ChangeMetadata().size());
  }
}

TEST(Sync, MessagesStopOnceLevel) {
  Doc a = Doc::NewWithActorId(Actor(1));
  sync::State state;
  std::optional<sync::Message> first = a.GenerateSyncMessage(state);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Encode(), (Bytes{0x42, 0, 0, 1, 0, 0, 0}));
  // In flight, heads unchanged: nothing more to say.
  EXPECT_FALSE(a.GenerateSyncMessage(state).has_value());
  // Equal documents that exchanged heads both fall silent.
  a.Put(kRootObjId, "k", NewInt(1));
  Doc b = a.ForkWithActorId(Actor(2));
  EXPECT_EQ(SyncLevel(a, b), 1);
}

TEST(Sync, BadChangesApplyNothing) {
  Doc source = Doc::NewWithActorId(Actor(1));
  source.Put(kRootObjId, "k", NewInt(1));
  source.Commit("", 1);
  Bytes good = source.Changes().at(0);
  Bytes bad = good;
  bad.resize(bad.size() - 3);
  Doc doc = Doc::NewWithActorId(Actor(9));
  sync::State state;
  ASSERT_TRUE(doc.GenerateSyncMessage(state).has_value());
  sync::Message msg;
  msg.heads = source.Heads();
  msg.changes = {good, bad};
  base::Result<void> done = doc.ReceiveSyncMessage(state, msg);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().Text().rfind("applying change: parsing change: ", 0), 0u);
  EXPECT_FALSE(state.in_flight);
  EXPECT_FALSE(state.TheirHeadsKnown());
  EXPECT_TRUE(doc.Heads().empty());
  EXPECT_EQ(doc.Actors(), std::vector<ActorId>{Actor(9)});
  // A change whose dependency has not arrived waits, and the dependency is asked for.
  source.Put(kRootObjId, "k", NewInt(2));
  source.Commit("", 2);
  std::vector<Bytes> both = source.Changes();
  msg.changes = {both[1]};
  ASSERT_TRUE(doc.ReceiveSyncMessage(state, msg).ok());
  EXPECT_TRUE(doc.Heads().empty());
  std::optional<sync::Message> ask = doc.GenerateSyncMessage(state);
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(ask->need, std::vector<ChangeHash>{HashOf(both[0])});
  msg.heads = source.Heads();
  msg.changes = {both[0]};
  ASSERT_TRUE(doc.ReceiveSyncMessage(state, msg).ok());
  EXPECT_EQ(doc.Heads(), source.Heads());
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("k"))->value.scalar.Int(), 2);
}

TEST(Sync, AHeldChangeFoundBadOnceItsDependencyArrivesIsLeftOut) {
  Doc base = Doc::NewWithActorId(Actor(1));
  PutAndCommit(base, "p", 1);
  Doc honest = base.ForkWithActorId(Actor(3));
  const ChangeHash d = PutAndCommit(honest, "d", 2);
  // Actor 2 writes twice from two starting points, giving ops 3@2 once to "x2", once to "y".
  Doc here = base.ForkWithActorId(Actor(2));
  here.Put(kRootObjId, "x1", NewInt(1));
  here.Put(kRootObjId, "x2", NewInt(2));
  here.Commit("x", 3);
  Doc forger = honest.ForkWithActorId(Actor(2));
  PutAndCommit(forger, "y", 4);
  sync::State state;
  sync::Message forged;
  forged.heads = forger.Heads();
  forged.changes = {forger.Changes().back()};
  ASSERT_TRUE(here.ReceiveSyncMessage(state, forged).ok());
  ASSERT_EQ(state.held.size(), 1u);
  // The honest copy's message brings what the held change builds on: it is taken, and the held
  // change is dropped rather than refusing this message and every one after it.
  sync::Message from_honest;
  from_honest.heads = honest.Heads();
  from_honest.changes = {honest.Changes().back()};
  base::Result<void> taken = here.ReceiveSyncMessage(state, from_honest);
  ASSERT_TRUE(taken.ok()) << taken.error().Text();
  EXPECT_TRUE(here.HasChangeHash(d));
  EXPECT_TRUE(state.held.empty());
  EXPECT_FALSE(here.Get(kRootObjId, MapProp("y")).ok());
  EXPECT_EQ(here.Get(kRootObjId, MapProp("x2"))->value.scalar.Int(), 2);
  // A message whose own change builds on a bad one is refused and changes nothing.
  forged.changes = {forger.Changes().back(), honest.Changes().back()};
  const std::string before = Dump(here);
  EXPECT_FALSE(here.ReceiveSyncMessage(state, forged).ok());
  EXPECT_EQ(Dump(here), before);
  EXPECT_TRUE(state.held.empty());
}

// --- The history a document chunk carries ---

Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(LoadedHistory, ReadsAtHeadsSeeIt) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, "hello").ok());
  doc.Commit("", 1);
  std::vector<ChangeHash> first = doc.Heads();
  ASSERT_TRUE(doc.SpliceText(text, 5, 0, " world").ok());
  doc.Commit("", 2);

  Doc loaded = Doc::Load(doc.Save().value()).value();
  text = ObjAt(loaded, "text");
  EXPECT_EQ(loaded.TextAt(text, loaded.Heads()).value(), "hello world");
  ASSERT_TRUE(loaded.SpliceText(text, 0, 0, ">").ok());
  loaded.Commit("", 3);
  EXPECT_EQ(loaded.TextAt(text, loaded.Heads()).value(), ">hello world");
  EXPECT_EQ(loaded.TextAt(text, doc.Heads()).value(), "hello world");
  EXPECT_EQ(loaded.View(loaded.Heads())->Text(text).value(), ">hello world");
  // Saved again and loaded: the whole history still reads.
  Doc again = Doc::Load(loaded.Save().value()).value();
  EXPECT_EQ(again.TextAt(text, loaded.Heads()).value(), ">hello world");
  EXPECT_EQ(again.KeysAt(kRootObjId, again.Heads()).value(), std::vector<std::string>{"text"});
  // Older changes are named from the ops once asked for: each confirmed by the chunk's heads.
  EXPECT_EQ(again.TextAt(text, first).value(), "hello");
  EXPECT_EQ(again.TextAt(text, doc.Heads()).value(), "hello world");

  // A change the loaded history holds is not applied twice, and its hash becomes known.
  Doc reloaded = Doc::Load(doc.Save().value()).value();
  ASSERT_TRUE(reloaded.ApplyChangesOrdered(doc.Changes()).ok());
  EXPECT_EQ(reloaded.Text(ObjAt(reloaded, "text")).value(), "hello world");
  EXPECT_TRUE(reloaded.HasChangeHash(first[0]));
  EXPECT_EQ(reloaded.TextAt(ObjAt(reloaded, "text"), first).value(), "hello");
  // Changes made after the save apply on top of it.
  ASSERT_TRUE(reloaded.ApplyChangesOrdered(loaded.ChangesSince(doc.Heads())).ok());
  EXPECT_EQ(reloaded.Text(ObjAt(reloaded, "text")).value(), ">hello world");
}

TEST(LoadedHistory, MergesKeepItOrRefuseWhatTheyCannotPlace) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  doc.Put(kRootObjId, "a", NewInt(1));
  doc.Commit("", 1);
  std::vector<ChangeHash> first = doc.Heads();
  doc.Put(kRootObjId, "a", NewInt(2));
  doc.Commit("", 2);
  Doc loaded = Doc::Load(doc.Save().value()).value();

  // A fork of a loaded copy merges back: the loaded history is the same on both sides.
  Doc fork = loaded.ForkWithActorId(Actor(2));
  fork.Put(kRootObjId, "b", NewInt(3));
  fork.Commit("", 3);
  ASSERT_TRUE(loaded.Merge(fork).ok());
  EXPECT_EQ(loaded.Heads(), fork.Heads());
  // An empty document takes the loaded history over, and reads and saves with it.
  Doc empty = Doc::NewWithActorId(Actor(3));
  ASSERT_TRUE(empty.Merge(loaded).ok());
  EXPECT_EQ(empty.Get(kRootObjId, MapProp("a"))->value.scalar.Int(), 2);
  EXPECT_EQ(empty.GetAt(kRootObjId, MapProp("a"), doc.Heads())->value.scalar.Int(), 2);
  Doc saved = Doc::Load(empty.Save().value()).value();
  EXPECT_EQ(Dump(saved), Dump(loaded));
  // Two documents loaded from different saves merge, each history named from its ops, and the
  // merged copy saved and loaded reads the same at every earlier change.
  Doc other = Doc::NewWithActorId(Actor(4));
  other.Put(kRootObjId, "z", NewInt(9));
  other.Commit("", 4);
  other.Put(kRootObjId, "z", NewInt(10));
  other.Commit("", 5);
  Doc other_loaded = Doc::Load(other.Save().value()).value();
  ASSERT_TRUE(other_loaded.Merge(loaded).ok());
  Doc round = Doc::Load(other_loaded.Save().value()).value();
  for (const Doc* source : {&doc, &other}) {
    for (const ChangeMeta& meta : source->ChangeMetadata()) {
      EXPECT_EQ(round.KeysAt(kRootObjId, {meta.hash}).value(),
                source->KeysAt(kRootObjId, {meta.hash}).value());
    }
  }
  EXPECT_EQ(Dump(round), Dump(other_loaded));
}

// A loaded change is named from its ops, each with the predecessors found from the other ops'
// successors: a delete of its own element alone, an element two writers deleted at once, a
// delete of a value set over an element and a value set over two concurrent ones must all give
// back the hash the change was made with. A long history sorts its ops otherwise than a short one.
TEST(LoadedHistory, NamesChangesWhateverTheirOpsSupersede) {
  for (size_t typed : {0, 400}) {
    SCOPED_TRACE(typed);
    Doc doc = Doc::NewWithActorId(Actor(1));
    ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
    ObjId list = doc.PutObject(kRootObjId, "list", ObjType::kList).value();
    ASSERT_TRUE(doc.SpliceText(text, 0, 0, std::string(typed, '.')).ok());
    ASSERT_TRUE(doc.SpliceText(text, 0, typed, "abcd").ok());
    ASSERT_TRUE(doc.Insert(list, 0, NewInt(1)).ok());
    doc.Commit("", 1);
    Doc side = doc.ForkWithActorId(Actor(2));
    ASSERT_TRUE(doc.SpliceText(text, 1, 1, "").ok());
    doc.Put(kRootObjId, "k", NewInt(1));
    ASSERT_TRUE(side.SpliceText(text, 1, 2, "x").ok());
    ASSERT_TRUE(side.SpliceText(text, 0, 0, std::string(typed, '-')).ok());
    ASSERT_TRUE(side.SpliceText(text, 0, typed, "").ok());
    side.Put(kRootObjId, "k", NewInt(2));
    side.Commit("", 2);
    ExId first = doc.Get(list, SeqProp(0)).value().id;
    OpId elem{first.counter, first.actor_idx};
    DocTestPeer::Apply(
        doc,
        opset::Op{.obj = list, .key = opset::Key::Seq(elem), .value = NewInt(2), .pred = {elem}});
    ASSERT_TRUE(doc.Delete(list, SeqProp(0)).ok());
    doc.Commit("", 3);
    // Merged, the other's ops come in as its changes would.
    Doc applied = doc.ForkWithActorId(Actor(3));
    ASSERT_TRUE(applied.ApplyChangesOrdered(side.Changes()).ok());
    ASSERT_TRUE(doc.Merge(side).ok());
    EXPECT_EQ(Dump(doc), Dump(applied));
    // Changes on top, so that the ones above are found only by naming them.
    doc.Put(kRootObjId, "k", NewInt(3));
    ASSERT_TRUE(doc.SpliceText(text, 0, 0, ">").ok());
    doc.Commit("", 4);

    Doc loaded = Doc::Load(doc.Save().value()).value();
    for (const ChangeMeta& meta : doc.ChangeMetadata()) {
      EXPECT_EQ(loaded.TextAt(text, {meta.hash}).value(), doc.TextAt(text, {meta.hash}).value());
    }
    EXPECT_EQ(loaded.TextAt(text, loaded.Heads()).value(), ">axd");
  }
}

TEST(LoadedHistory, DamagedHistoryKeepsTheOpsReadable) {
  // A document chunk whose message column claims 100 bytes it does not have.
  Bytes input = FromHex(
      "856f4a834838d99a006b0110aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa010000000000000000000000000000000000"
      "00000000000000000000000000000006010203021302230235034002071503210223024202560257018001027f"
      "007f017f017f057f64787f007f01617f007f017f017f16627f00");
  base::Result<Doc> loaded = Doc::Load(input);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  Doc& doc = *loaded;
  EXPECT_EQ(Dump(doc), "{a:[1@aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=b:string;],}");
  EXPECT_EQ(doc.KeysAt(kRootObjId, doc.Heads()).value(), std::vector<std::string>{"a"});
  ChangeHash elsewhere;
  elsewhere.bytes[0] = 7;
  base::Result<std::vector<std::string>> past = doc.KeysAt(kRootObjId, {elsewhere});
  ASSERT_FALSE(past.ok());
  EXPECT_TRUE(base::Is(past.error(), ErrDamagedHistory));
  EXPECT_NE(past.error().Text().find("decoding change columns"), std::string::npos);
  // Unchanged, it saves as it came; once edited, saving would lose the history.
  EXPECT_EQ(doc.Save().value(), input);
  doc.Put(kRootObjId, "c", NewInt(1));
  base::Result<Bytes> saved = doc.Save();
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(base::Is(saved.error(), ErrDamagedHistory));
  // The edit went in under a writer of its own, and travels as a change.
  EXPECT_EQ(doc.Actors().size(), 2u);
  EXPECT_EQ(doc.Changes().size(), 1u);
}

}  // namespace
}  // namespace tavry::crdt
