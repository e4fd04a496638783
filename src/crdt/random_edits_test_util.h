// Random edits of every kind (maps, lists, text, counters, nested objects, marks) on the
// objects AddEditedObjects makes, for tests that compare documents edited apart.
#ifndef TAVRY_CRDT_RANDOM_EDITS_TEST_UTIL_H_
#define TAVRY_CRDT_RANDOM_EDITS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"

namespace tavry::crdt {

inline ObjId ObjAt(const Doc& doc, const std::string& key) {
  ExId id = doc.Get(kRootObjId, MapProp(key)).value().id;
  return ObjId{OpId{id.counter, id.actor_idx}};
}

// The root keys RandomEdit works on: "text", "list", "map" and the counter "count".
inline void AddEditedObjects(Doc& doc) {
  EXPECT_TRUE(doc.PutObject(kRootObjId, "text", ObjType::kText).ok());
  EXPECT_TRUE(doc.PutObject(kRootObjId, "list", ObjType::kList).ok());
  EXPECT_TRUE(doc.PutObject(kRootObjId, "map", ObjType::kMap).ok());
  doc.Put(kRootObjId, "count", types::NewCounter(0));
}

// `marks`: also lay marks over the text, which hides the marked characters from Text.
inline void RandomEdit(Doc& doc, std::mt19937& rng, bool marks = true) {
  auto pick = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
  std::string key(1, static_cast<char>('a' + rng() % 4));
  switch (rng() % (marks ? 7 : 6)) {
    case 0:
      doc.Put(kRootObjId, key, NewInt(rng() % 100));
      break;
    case 1:
      if (rng() % 3 == 0) {
        ASSERT_TRUE(doc.Delete(ObjAt(doc, "map"), MapProp(key)).ok());
      } else {
        doc.Put(ObjAt(doc, "map"), key, NewStr(std::string(1 + rng() % 3, 'x')));
      }
      break;
    case 2: {
      ObjId list = ObjAt(doc, "list");
      uint64_t len = doc.Length(list);
      if (len > 0 && rng() % 3 == 0) {
        ASSERT_TRUE(doc.Delete(list, SeqProp(pick(len))).ok());
      } else {
        ASSERT_TRUE(doc.Insert(list, pick(len + 1), NewInt(rng() % 10)).ok());
      }
      break;
    }
    case 3: {
      ObjId text = ObjAt(doc, "text");
      uint64_t len = doc.Length(text);
      uint64_t at = pick(len + 1);
      uint64_t del = std::min<uint64_t>(len - at, rng() % 3);
      ASSERT_TRUE(doc.SpliceText(text, at, del, std::string(rng() % 4, 'a' + rng() % 26)).ok());
      break;
    }
    case 4:
      ASSERT_TRUE(doc.Increment(kRootObjId, "count", static_cast<int64_t>(rng() % 7) - 3).ok());
      break;
    case 5: {
      ObjId nested = doc.PutObject(ObjAt(doc, "map"), "nested" + key, ObjType::kList).value();
      ASSERT_TRUE(doc.Insert(nested, 0, NewBool(true)).ok());
      break;
    }
    default: {
      // A mark as documents written elsewhere carry them: opening and closing ops.
      ObjId text = ObjAt(doc, "text");
      uint64_t len = doc.Length(text);
      if (len == 0) break;
      uint64_t start = pick(len), end = start + 1 + pick(len - start);
      auto mark = [&](OpId elem, std::string name) {
        DocTestPeer::Apply(doc, opset::Op{.obj = text,
                                          .key = opset::Key::Seq(elem),
                                          .action = opset::Action::kMark,
                                          .value = NewInt(rng() % 3),
                                          .mark_name = std::move(name)});
      };
      auto elemAt = [&](uint64_t i) { return DocTestPeer::Ops(doc).VisibleIdsAt(text, i)->elem; };
      mark(start == 0 ? kHeadElemId : elemAt(start - 1), "m" + key);
      mark(elemAt(end - 1), "");
    }
  }
}

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_RANDOM_EDITS_TEST_UTIL_H_
