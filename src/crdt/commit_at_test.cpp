// An edit made against past heads must leave the document exactly as the same edit made on a
// copy at those heads and merged back: the same text, values, heads and change bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "crdt/doc.h"
#include "crdt/errors.h"
#include "crdt/random_edits_test_util.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(std::vector<uint8_t>(16, b)); }

// A point of the history: its heads and every change up to it.
struct Point {
  std::vector<ChangeHash> heads;
  std::vector<Bytes> changes;
};

// Random edits by `peers` writers who now and then take in each other's changes; the first
// writer's document at each of its commits.
std::vector<Point> History(Doc& main, std::mt19937& rng, int peers, bool marks) {
  std::vector<Doc> others;
  for (int i = 1; i < peers; ++i) others.push_back(main.ForkWithActorId(Actor(0x40 + i)));
  std::vector<Point> points;
  for (int step = 0; step < 60; ++step) {
    Doc& writer = others.empty() || rng() % 2 == 0 ? main : others[rng() % others.size()];
    RandomEdit(writer, rng, marks);
    writer.Commit("edit", step);
    if (!others.empty() && rng() % 4 == 0) {
      Doc& other = others[rng() % others.size()];
      EXPECT_TRUE(main.Merge(other).ok());
      EXPECT_TRUE(other.Merge(main).ok());
    }
    if (&writer == &main) points.push_back({main.Heads(), main.Changes()});
  }
  return points;
}

// Splices valid one after the other on a text of `len` code points; about half of them after
// the one before, as a diff gives them, the others anywhere.
std::vector<TextSplice> RandomSplices(uint64_t len, std::mt19937& rng) {
  std::vector<TextSplice> out;
  uint64_t end = 0;  // where the splice before left off
  for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
    TextSplice s;
    s.index = rng() % 2 == 0 ? end + rng() % (len - end + 1) : rng() % (len + 1);
    s.del = std::min<uint64_t>(len - s.index, rng() % 4);
    s.text = std::string(rng() % 4, static_cast<char>('A' + rng() % 26));
    if (rng() % 5 == 0) s.text += "\xc3\xa9";
    len = len - s.del + base::RuneCount(s.text);
    end = s.index + base::RuneCount(s.text);
    out.push_back(std::move(s));
  }
  return out;
}

Doc Copy(Doc& doc, bool loaded) {
  if (loaded) return Doc::LoadWithActorId(doc.Save().value(), Actor(0x20)).value();
  Doc copy = Doc::NewWithActorId(Actor(0x20));
  EXPECT_TRUE(copy.ApplyChangesOrdered(doc.Changes()).ok());
  return copy;
}

std::vector<ChangeHash> Sorted(std::vector<ChangeHash> h) {
  std::sort(h.begin(), h.end());
  return h;
}

TEST(CommitAtTest, SameAsTheEditMadeOnACopyAtTheHeadsAndMerged) {
  struct Case {
    const char* name;
    int peers;
    bool marks;
    bool loaded;  // the document read from a saved document rather than from changes
  };
  const Case cases[] = {
      {"one writer", 1, false, false},
      {"concurrent writers", 3, false, false},
      {"concurrent writers with marks", 3, true, false},
      {"loaded from a saved document", 3, false, true},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
      std::mt19937 rng(seed);
      Doc main = Doc::NewWithActorId(Actor(0x10));
      AddEditedObjects(main);
      main.Commit("start", 0);
      std::vector<Point> points = History(main, rng, c.peers, c.marks);
      ASSERT_FALSE(points.empty());
      const Point& base = points[rng() % points.size()];
      const ObjId text = ObjAt(main, "text");

      Doc branch = Doc::NewWithActorId(Actor(0x30));
      ASSERT_TRUE(branch.ApplyChangesOrdered(base.changes).ok());
      ASSERT_EQ(Sorted(branch.Heads()), Sorted(base.heads));
      const std::vector<ChangeHash> heads = branch.Heads();
      const std::vector<TextSplice> splices = RandomSplices(branch.Length(text), rng);
      for (const TextSplice& s : splices) {
        ASSERT_TRUE(branch.SpliceText(text, s.index, s.del, s.text).ok());
      }
      const std::string title = "title " + std::to_string(seed);
      branch.Put(kRootObjId, "a", NewStr(title));
      branch.Commit("absorb", 777);

      Doc merged = Copy(main, c.loaded);
      ASSERT_TRUE(merged.Merge(branch).ok());
      Doc edited = Copy(main, c.loaded);
      const std::pair<std::string, ScalarValue> put{"a", NewStr(title)};
      auto hash =
          edited.CommitAt(heads, Actor(0x30), text, splices, kRootObjId, {&put, 1}, "absorb", 777);
      ASSERT_TRUE(hash.ok()) << hash.error().Text();

      // The hash names the change's bytes: the copy's change, byte for byte.
      EXPECT_EQ(std::vector<ChangeHash>{*hash}, branch.Heads());
      EXPECT_EQ(edited.Text(text).value(), merged.Text(text).value());
      EXPECT_EQ(edited.Get(kRootObjId, MapProp("a")).value().value.String(),
                merged.Get(kRootObjId, MapProp("a")).value().value.String());
      EXPECT_EQ(Sorted(edited.Heads()), Sorted(merged.Heads()));
      EXPECT_EQ(edited.TextAt(text, heads).value(), merged.TextAt(text, heads).value());
    }
  }
}

TEST(CommitAtTest, RefusesWhatACopyCouldNotHaveMade) {
  Doc doc = Doc::NewWithActorId(Actor(0x10));
  ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, "abc").ok());
  doc.Commit("start", 0);
  const std::vector<ChangeHash> base = doc.Heads();
  ASSERT_TRUE(doc.SpliceText(text, 3, 0, "defgh").ok());
  doc.Commit("later", 1);
  const std::vector<ChangeHash> now = doc.Heads();
  const std::pair<std::string, ScalarValue> put{"title", NewStr("t")};
  auto commit = [&](const std::vector<ChangeHash>& heads, const ActorId& actor,
                    std::vector<TextSplice> splices) {
    return doc.CommitAt(heads, actor, text, splices, kRootObjId, {&put, 1}, "absorb", 2);
  };

  // A splice inside the text as it is now but past its end at the base.
  auto past_end = commit(base, Actor(0x30), {{4, 1, "x"}});
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(past_end.error().Text(), "splice [4,5) out of range (len=3)");
  auto unknown = commit({ChangeHash{}}, Actor(0x30), {{0, 0, "x"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(base::Is(unknown.error(), ErrNotFound));
  auto own = commit(base, Actor(0x10), {{0, 0, "x"}});
  ASSERT_FALSE(own.ok());
  EXPECT_TRUE(base::Is(own.error(), ErrActorAlreadyPresent));
  EXPECT_EQ(doc.Heads(), now);
  EXPECT_EQ(doc.Text(text).value(), "abcdefgh");

  // The edit lands among the later text as the base saw it.
  ASSERT_TRUE(commit(base, Actor(0x30), {{1, 1, "X"}, {3, 0, "!"}}).ok());
  EXPECT_EQ(doc.Text(text).value(), "aXc!defgh");
  EXPECT_EQ(doc.Heads().size(), 2u);
}

}  // namespace
}  // namespace tavry::crdt
