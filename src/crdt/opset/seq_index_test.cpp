#include "crdt/opset/seq_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crdt/opset/compact_store.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::opset {
namespace {

// A plain list of the elements with their winners, edited alongside the index.
struct Reference {
  struct Elem {
    OpId id;
    uint32_t own = 0;  // the store index of the element's insert
    OpRef winner;
    uint32_t text = 0;
  };
  std::vector<Elem> elems;

  size_t IndexOf(OpId id) const {
    return static_cast<size_t>(
        std::find_if(elems.begin(), elems.end(), [&](const Elem& e) { return e.id == id; }) -
        elems.begin());
  }
  std::vector<SeqEntry> Entries() const {
    std::vector<SeqEntry> out;
    for (const Elem& e : elems) out.push_back({e.id, e.winner, e.winner ? e.text : 0});
    return out;
  }
};

void ExpectSame(const SeqIndex& seq, const Reference& ref, std::mt19937& rng) {
  std::vector<SeqEntry> want = ref.Entries();
  std::vector<SeqEntry> visible;
  std::string text;
  for (const SeqEntry& e : want) {
    if (!e.winner) continue;
    visible.push_back(e);
    AppendShownText(e, text);
  }
  ASSERT_EQ(seq.Size(), want.size());
  ASSERT_EQ(seq.VisibleSize(), visible.size());
  size_t at = 0;
  seq.ForEach([&](const SeqEntry& e) {
    EXPECT_EQ(e.elem, want[at].elem) << at;
    EXPECT_EQ(e.winner, want[at].winner) << at;
    EXPECT_EQ(e.text, want[at].text) << at;
    at++;
    return true;
  });
  EXPECT_EQ(at, want.size());
  std::string got;
  seq.AppendText(got);
  EXPECT_EQ(got, text);
  uint64_t before = 0;
  for (const SeqEntry& e : want) {
    EXPECT_EQ(seq.WinnerOf(e.elem), e.winner);
    if (e.winner) {
      EXPECT_EQ(seq.VisibleBefore(e.elem), before++);
    }
  }
  for (int probe = 0; probe < 8 && !visible.empty(); probe++) {
    size_t i = rng() % visible.size();
    SeqEntry got_at = seq.VisibleAt(i);
    EXPECT_EQ(got_at.elem, visible[i].elem);
    EXPECT_EQ(got_at.text, visible[i].text);
    size_t next = i;
    seq.ForEachVisibleFrom(i, [&](const SeqEntry& e) {
      EXPECT_EQ(e.elem, visible[next].elem);
      return ++next < i + 40;
    });
    EXPECT_EQ(next, std::min(visible.size(), i + 40));
  }
}

// Elements typed one after the other are held in runs, which edits inside them cut. Every read
// answers as the plain list does, through inserts inside runs and at their ends, deletes,
// undeletes by the element's own insert, winners replaced by full ops and by other compact ops,
// and after fills from the list.
TEST(SeqIndex, RunsReadAsAPlainList) {
  struct Case {
    const char* name;
    int typing;  // out of 16: the next insert continues the last one
    int edits;   // out of 16: a winner changes instead of an insert
    int actors;
    int noise;  // out of 16: an unrelated op lands in the store first
  };
  const Case cases[] = {
      {"typing", 14, 3, 1, 0},
      {"typing with gaps in the store", 12, 4, 2, 3},
      {"scattered", 4, 6, 3, 1},
      {"mostly edits", 12, 10, 1, 0},
  };
  Op full;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactStore store;
    std::mt19937 rng(7);
    Reference ref;
    auto seq = std::make_unique<SeqIndex>(&store);
    std::vector<uint64_t> next_counter(static_cast<size_t>(c.actors), 1);
    OpId last;
    auto add_op = [&](OpId id, OpId key, uint32_t text) {
      return store.Add(CompactOp(id, key, true, false, text));
    };
    for (int step = 0; step < 3000; step++) {
      if (step % 700 == 350) {
        // The same list filled in one go, then edited on: until a read by id asks, inserts and
        // the leaves they split are not yet in the table of elements' leaves.
        seq = std::make_unique<SeqIndex>(&store);
        seq->Fill(ref.Entries());
      }
      if (static_cast<int>(rng() % 16) < c.noise) add_op({999999, 0}, {}, 'n');
      if (!ref.elems.empty() && static_cast<int>(rng() % 16) < c.edits) {
        Reference::Elem& e = ref.elems[rng() % ref.elems.size()];
        switch (rng() % 5) {
          case 0:
          case 1:
            e.winner = OpRef();
            break;
          case 2:
            e.winner = OpRef::Compact(e.own);
            e.text = store[e.own].Text();
            break;
          case 3:
            e.winner = OpRef::Full(&full);
            e.text = 'F';
            break;
          default:
            e.text = 'o';
            e.winner = OpRef::Compact(add_op({888888, 1}, e.id, e.text));
        }
        seq->SetWinner(e.id, e.winner, e.winner ? e.text : 0);
      } else {
        size_t actor = rng() % next_counter.size();
        OpId after;
        if (!ref.elems.empty()) {
          bool typing = static_cast<int>(rng() % 16) < c.typing && !last.IsZero();
          after = typing ? last : ref.elems[rng() % ref.elems.size()].id;
          if (typing) actor = last.actor_idx;
        }
        OpId id{next_counter[actor]++, static_cast<uint32_t>(actor)};
        uint32_t text = 'a' + rng() % 26;
        uint32_t own = add_op(id, after, text);
        bool visible = rng() % 8 != 0;
        Reference::Elem e{id, own, visible ? OpRef::Compact(own) : OpRef(), text};
        size_t pos = after.IsZero() ? 0 : ref.IndexOf(after) + 1;
        while (pos < ref.elems.size() && ref.elems[pos].id > id) pos++;
        ref.elems.insert(ref.elems.begin() + static_cast<long>(pos), e);
        ASSERT_TRUE(seq->Integrate(after, SeqEntry{id, e.winner, visible ? text : 0}));
        last = id;
      }
      if (step % 50 == 0) ExpectSame(*seq, ref, rng);
      if (::testing::Test::HasFailure()) return;
    }
    ExpectSame(*seq, ref, rng);
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
