// The canonical state text a snapshot and its change log are compared by.
#include "vsync/docstore/state_digest.h"

#include <gtest/gtest.h>

#include <set>

#include "base/sha256.h"

namespace tavry::vsync {
namespace {

namespace types = crdt::types;

// A document whose reads of the named list index or map key fail, as a damaged one's would.
struct Unreadable {
  const crdt::Doc& doc;
  std::set<std::string> keys;
  std::set<uint64_t> indexes;
  std::vector<std::string> Keys(crdt::ObjId o) const { return doc.Keys(o); }
  uint64_t Length(crdt::ObjId o) const { return doc.Length(o); }
  base::Result<std::string> Text(crdt::ObjId o) const { return doc.Text(o); }
  base::Result<crdt::ValueWithId> Get(crdt::ObjId o, const crdt::Prop& p) const {
    // The kind of prop picks the set, and the object id plays no part: with keys {"m"} and indexes
    // {1}, "m" fails in every map and element 1 in every list. Keys and Length still report the
    // entry, so the writer learns of the damage only from Get.
    if (p.IsMapKey() ? keys.count(p.map_key) > 0 : indexes.count(p.seq_index) > 0) {
      return base::Error::New("unreadable");
    }
    return doc.Get(o, p);
  }
};

template <typename D>
std::string TextOf(const D& doc) {
  std::string out;
  WriteStateText(doc, [&](std::string_view piece) { out.append(piece); });
  return out;
}

TEST(StateText, IsTheCanonicalTextOfEveryKindOfValue) {
  struct Case {
    const char* name;
    std::function<void(crdt::Doc&)> fill;
    std::string want;
  };
  // In the wanted texts the number after k or t is a byte length, while the one after s or o
  // belongs to the kind: both 3 and -42 are written under s4.
  const std::vector<Case> cases = {
      {"text and int",
       [](crdt::Doc& d) {
         crdt::ObjId body = *d.PutObject(crdt::kRootObjId, "body", crdt::ObjType::kText);
         ASSERT_TRUE(d.SpliceText(body, 0, 0, "hi").ok());
         d.Put(crdt::kRootObjId, "n", crdt::NewInt(3));
       },
       "k4:body=o4{t2:hi;}k1:n=s4:3;"},
      {"one million", [](crdt::Doc& d) { d.Put(crdt::kRootObjId, "f", types::NewFloat64(1e6)); },
       "k1:f=s5:1e+06;"},
      {"negative", [](crdt::Doc& d) { d.Put(crdt::kRootObjId, "i", crdt::NewInt(-42)); },
       "k1:i=s4:-42;"},
      {"bytes",
       [](crdt::Doc& d) {
         // Each byte becomes two lowercase hex digits, so 0x0a keeps its leading zero and the pair
         // reads 0aff.
         d.Put(crdt::kRootObjId, "b", crdt::NewBytes(std::vector<uint8_t>{0x0a, 0xff}));
       },
       "k1:b=s7:0aff;"},
      {"counter", [](crdt::Doc& d) { d.Put(crdt::kRootObjId, "c", types::NewCounter(7)); },
       "k1:c=s8:counter(7);"},
      {"timestamp", [](crdt::Doc& d) { d.Put(crdt::kRootObjId, "t", types::NewTimestamp(-5)); },
       "k1:t=s9:timestamp(-5);"},
      {"keys in byte order, nested list and map",
       [](crdt::Doc& d) {
         // Put first but wanted last: the keys' leading bytes order as Z 0x5a, l 0x6c, then 0xc3.
         // Its length is 2 because bytes are counted, not characters.
         d.Put(crdt::kRootObjId, "\xc3\xa9", crdt::NewStr("e"));
         d.Put(crdt::kRootObjId, "Z", types::NewBool(true));
         crdt::ObjId list = *d.PutObject(crdt::kRootObjId, "l", crdt::ObjType::kList);
         ASSERT_TRUE(d.Insert(list, 0, types::NewUint(9)).ok());
         crdt::ObjId inner = *d.InsertObject(list, 1, crdt::ObjType::kMap);
         d.Put(inner, "x", crdt::ScalarValue());
       },
       "k1:Z=s2:true;k1:l=o2{s3:9;o0{k1:x=s0:null;}}k2:\xc3\xa9=s6:e;"},
  };
  for (const Case& c : cases) {
    crdt::Doc doc = crdt::Doc::New();
    // An ASSERT that fails inside fill leaves only that lambda, so the comparisons below still run
    // for the case.
    c.fill(doc);
    EXPECT_EQ(TextOf(doc), c.want) << c.name;
    std::string text = TextOf(doc);
    EXPECT_EQ(StateDigest(doc),
              base::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        << c.name;
  }
}

TEST(StateText, AnUnreadableListElementIsMarkedAndAnUnreadableMapValueLeftOut) {
  crdt::Doc doc = crdt::Doc::New();
  crdt::ObjId list = *doc.PutObject(crdt::kRootObjId, "l", crdt::ObjType::kList);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.Insert(list, i, crdt::NewInt(i)).ok());
  doc.Put(crdt::kRootObjId, "m", crdt::NewInt(1));
  doc.Put(crdt::kRootObjId, "z", crdt::NewInt(2));
  // The failed element leaves e1; between its neighbours, so the list still shows three entries,
  // while m goes together with its key and z follows l directly.
  EXPECT_EQ(TextOf(Unreadable{doc, {"m"}, {1}}), "k1:l=o2{s4:0;e1;s4:2;}k1:z=s4:2;");
}

TEST(StateText, ADeepDocumentIsWalkedWithoutRecursion) {
  crdt::Doc doc = crdt::Doc::New();
  crdt::ObjId at = crdt::kRootObjId;
  constexpr int kDepth = 20000;
  // Each new map becomes the parent of the next, giving one chain 20000 maps deep; a walk using a
  // stack frame per level could overflow the stack here.
  for (int i = 0; i < kDepth; ++i) at = *doc.PutObject(at, "d", crdt::ObjType::kMap);
  std::string want;
  for (int i = 0; i < kDepth; ++i) want += "k1:d=o0{";
  want.append(kDepth, '}');
  EXPECT_EQ(TextOf(doc), want);
}

}  // namespace
}  // namespace tavry::vsync
