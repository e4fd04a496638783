// Merging copies that were edited apart, whether each side lives in memory or was loaded from
// saved bytes: the history must hold each change once, and read at every earlier change as it
// read where the change was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"
#include "crdt/random_edits_test_util.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(Bytes(16, b)); }

void Type(Doc& doc, std::string_view text) {
  ObjId obj = ObjAt(doc, "text");
  ASSERT_TRUE(doc.SpliceText(obj, doc.Length(obj) / 2, 0, text).ok());
  doc.Commit("", 1);
}

// Three writers: the second forks the first after its first change, the third forks the second
// after one change of its own; then each edits on.
struct Writers {
  std::vector<Doc> docs;
  std::vector<Bytes> saved;
  // Every change any writer holds, with the text the writer read there.
  std::map<ChangeHash, std::string> text_at;

  Writers() {
    docs.push_back(Doc::NewWithActorId(Actor(0x20)));
    EXPECT_TRUE(docs[0].PutObject(kRootObjId, "text", ObjType::kText).ok());
    Type(docs[0], "base ");
    docs.push_back(docs[0].ForkWithActorId(Actor(0x30)));
    Type(docs[1], "one ");
    docs.push_back(docs[1].ForkWithActorId(Actor(0x10)));
    for (size_t i = 0; i < docs.size(); i++) {
      for (int n = 0; n < 2; n++) Type(docs[i], std::string(3, static_cast<char>('a' + i * 2 + n)));
    }
    for (Doc& doc : docs) {
      saved.push_back(doc.Save().value());
      for (const ChangeMeta& m : doc.ChangeMetadata()) {
        text_at[m.hash] = doc.TextAt(ObjAt(doc, "text"), {m.hash}).value();
      }
    }
  }
};

std::vector<ChangeHash> Sorted(std::vector<ChangeHash> h) {
  std::sort(h.begin(), h.end());
  return h;
}

void ExpectWholeHistory(const Doc& doc, const Writers& w) {
  EXPECT_EQ(DocTestPeer::HistoryRows(doc), w.text_at.size());
  for (const auto& [hash, text] : w.text_at) {
    EXPECT_TRUE(doc.HasChangeHash(hash));
    base::Result<std::string> read = doc.TextAt(ObjAt(doc, "text"), {hash});
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_EQ(*read, text);
  }
}

TEST(Merge, EveryOrderLoadedOrNotHoldsEachChangeOnce) {
  Writers w;
  Doc reference = w.docs[0].ForkWithActorId(Actor(0x70));
  ASSERT_TRUE(reference.Merge(w.docs[1]).ok());
  ASSERT_TRUE(reference.Merge(w.docs[2]).ok());
  const std::string text = reference.Text(ObjAt(reference, "text")).value();
  std::array<size_t, 3> order{0, 1, 2};
  do {
    for (bool into_loaded : {false, true}) {
      for (bool from_loaded : {false, true}) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << " into loaded "
                                        << into_loaded << " from loaded " << from_loaded);
        Doc merged = into_loaded ? Doc::Load(w.saved[order[0]]).value()
                                 : w.docs[order[0]].ForkWithActorId(Actor(0x60));
        std::vector<Doc> loaded;
        for (const Bytes& s : w.saved) loaded.push_back(Doc::Load(s).value());
        auto source = [&](size_t i) -> const Doc& { return from_loaded ? loaded[i] : w.docs[i]; };
        // The later merges bring nothing new, and must add nothing.
        for (size_t i : {order[1], order[2], order[1], order[0]}) {
          ASSERT_TRUE(merged.Merge(source(i)).ok());
        }
        EXPECT_EQ(merged.Text(ObjAt(merged, "text")).value(), text);
        EXPECT_EQ(Sorted(merged.Heads()), Sorted(reference.Heads()));
        ExpectWholeHistory(merged, w);
        Doc reloaded = Doc::Load(merged.Save().value()).value();
        EXPECT_EQ(reloaded.Text(ObjAt(reloaded, "text")).value(), text);
        EXPECT_EQ(Sorted(reloaded.Heads()), Sorted(reference.Heads()));
        ExpectWholeHistory(reloaded, w);
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace tavry::crdt
