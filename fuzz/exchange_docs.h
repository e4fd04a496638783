// The documents the exchange fuzz targets apply their inputs to, built the same way every time so
// that the seed changes and messages (made from them) depend on what the targets hold.
#ifndef TAVRY_FUZZ_EXCHANGE_DOCS_H_
#define TAVRY_FUZZ_EXCHANGE_DOCS_H_

#include "crdt/doc.h"

namespace tavry::fuzz {

inline crdt::ActorId FuzzActor(uint8_t b) { return crdt::ActorId(crdt::Bytes(16, b)); }

// Text, list, map and counter under the root, in two changes.
inline crdt::Doc ExchangeBase() {
  using namespace crdt;
  Doc doc = Doc::NewWithActorId(FuzzActor(1));
  ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  (void)doc.SpliceText(text, 0, 0, "hello world");
  ObjId list = doc.PutObject(kRootObjId, "list", ObjType::kList).value();
  (void)doc.Insert(list, 0, NewInt(1));
  doc.Put(kRootObjId, "count", tavry::crdt::types::NewCounter(2));
  doc.Commit("base", 1);
  ObjId map = doc.PutObject(kRootObjId, "map", ObjType::kMap).value();
  doc.Put(map, "k", NewStr("v"));
  (void)doc.SpliceText(text, 5, 1, ", ");
  doc.Commit("more", 2);
  return doc;
}

// A copy of the base edited apart under another actor, in two changes.
inline crdt::Doc ExchangeOther(crdt::Doc& base) {
  using namespace crdt;
  Doc doc = base.ForkWithActorId(FuzzActor(2));
  ExId t = doc.Get(kRootObjId, MapProp("text"))->id;
  ObjId text{OpId{t.counter, t.actor_idx}};
  (void)doc.SpliceText(text, 0, 2, "J");
  (void)doc.Increment(kRootObjId, "count", 5);
  doc.Commit("other", 3);
  ObjId nested = doc.PutObject(kRootObjId, "nested", ObjType::kList).value();
  (void)doc.Insert(nested, 0, NewBytes(Bytes{1, 2}));
  (void)doc.Delete(kRootObjId, MapProp("map"));
  doc.Commit("again", 4);
  return doc;
}

}  // namespace tavry::fuzz

#endif  // TAVRY_FUZZ_EXCHANGE_DOCS_H_
