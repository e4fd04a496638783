// The sync protocol between copies edited apart, each held in memory or loaded from saved bytes,
// with the messages sent both at once or one answering the other: the copies must come level in
// a few rounds, whatever the order, and then fall silent.
#include <gtest/gtest.h>

#include <algorithm>

#include "crdt/doc.h"
#include "crdt/random_edits_test_util.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(Bytes(16, b)); }

std::vector<ChangeHash> Sorted(std::vector<ChangeHash> h) {
  std::sort(h.begin(), h.end());
  return h;
}

enum class Order {
  kTogether,  // both sides send, then both receive
  kTurns,     // one side sends, the other receives and answers, and so on
};

struct SyncRun {
  int rounds = 0;    // rounds in which a message was sent
  size_t bytes = 0;  // of every message sent, in its byte form
  bool settled = false;
};

SyncRun SyncUntilSilent(Doc& a, Doc& b, Order order) {
  sync::State sa, sb;
  SyncRun run;
  auto send = [&](Doc& from, sync::State& from_state, Doc& to, sync::State& to_state) {
    std::optional<sync::Message> msg = from.GenerateSyncMessage(from_state);
    if (!msg) return false;
    Bytes wire = msg->Encode();
    run.bytes += wire.size();
    EXPECT_TRUE(to.ReceiveSyncMessage(to_state, sync::Message::Decode(wire).value()).ok());
    return true;
  };
  for (int round = 0; round < 100; round++) {
    bool sent = false;
    if (order == Order::kTogether) {
      std::optional<sync::Message> to_b = a.GenerateSyncMessage(sa);
      std::optional<sync::Message> to_a = b.GenerateSyncMessage(sb);
      for (auto [msg, doc, state] : {std::tuple(&to_b, &b, &sb), std::tuple(&to_a, &a, &sa)}) {
        if (!*msg) continue;
        Bytes wire = (*msg)->Encode();
        run.bytes += wire.size();
        EXPECT_TRUE(doc->ReceiveSyncMessage(*state, sync::Message::Decode(wire).value()).ok());
        sent = true;
      }
    } else {
      sent = send(a, sa, b, sb);
      sent = send(b, sb, a, sa) || sent;
    }
    if (!sent) {
      run.settled = true;
      return run;
    }
    run.rounds++;
  }
  return run;
}

// A shared start and then `apart` changes on each side, typed into one text and set in a map.
std::pair<Doc, Doc> Forks(int shared, int apart) {
  Doc a = Doc::NewWithActorId(Actor(0xA0));
  EXPECT_TRUE(a.PutObject(kRootObjId, "text", ObjType::kText).ok());
  auto type = [](Doc& doc, int n, char c) {
    for (int i = 0; i < n; i++) {
      ObjId text = ObjAt(doc, "text");
      EXPECT_TRUE(doc.SpliceText(text, (doc.Length(text) * 7 / 13), 0, std::string(2, c)).ok());
      doc.Put(kRootObjId, std::string(1, static_cast<char>('a' + i % 5)), NewInt(i));
      doc.Commit("", i);
    }
  };
  type(a, shared, 's');
  Doc b = a.ForkWithActorId(Actor(0xB0));
  type(a, apart, 'a');
  type(b, apart, 'b');
  return {std::move(a), std::move(b)};
}

TEST(Sync, LoadedAndInMemoryCopiesComeLevelInEitherOrder) {
  for (int apart : {1, 40}) {
    for (bool a_loaded : {false, true}) {
      for (bool b_loaded : {false, true}) {
        SyncRun best;
        for (Order order : {Order::kTogether, Order::kTurns}) {
          SCOPED_TRACE(testing::Message() << apart << " apart, loaded " << a_loaded << b_loaded
                                          << ", order " << static_cast<int>(order));
          auto [a, b] = Forks(10, apart);
          if (a_loaded) a = Doc::Load(a.Save().value()).value();
          if (b_loaded) b = Doc::Load(b.Save().value()).value();
          SyncRun run = SyncUntilSilent(a, b, order);
          ASSERT_TRUE(run.settled);
          EXPECT_EQ(a.Text(ObjAt(a, "text")).value(), b.Text(ObjAt(b, "text")).value());
          EXPECT_EQ(Sorted(a.Heads()), Sorted(b.Heads()));
          EXPECT_EQ(a.Heads().size(), 2u);
          EXPECT_LE(run.rounds, 4);
          if (order == Order::kTogether) {
            best = run;
          } else {
            EXPECT_LE(run.rounds, 2 * best.rounds);
            EXPECT_LE(run.bytes, best.bytes * 6 / 5);
          }
          // Level copies that know each other's heads have nothing more to say.
          SyncRun again = SyncUntilSilent(a, b, order);
          EXPECT_TRUE(again.settled);
          EXPECT_LE(again.rounds, 1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavry::crdt
