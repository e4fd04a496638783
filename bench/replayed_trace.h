// An editing trace typed into the text "text" of a new document, one commit per recorded
// transaction, as a note is edited: what the long-history benchmarks load and save.
#ifndef TAVRY_BENCH_REPLAYED_TRACE_H_
#define TAVRY_BENCH_REPLAYED_TRACE_H_

#include <stdexcept>
#include <string>

#include "crdt/doc.h"
#include "editing_trace.h"

namespace tavry::bench {

// Types the trace into `text` of `doc`, committing each transaction.
inline void TypeCommitted(const Trace& trace, crdt::Doc& doc, crdt::ObjId text) {
  if (!doc.SpliceText(text, 0, 0, trace.start).ok()) throw std::runtime_error("start splice");
  int64_t time = 0;
  for (const auto& txn : trace.txns) {
    for (const auto& p : txn) {
      if (!doc.SpliceText(text, p.pos, p.del, p.ins).ok()) throw std::runtime_error("splice");
    }
    doc.Commit("", ++time);
  }
}

inline crdt::Doc ReplayCommitted(const Trace& trace) {
  crdt::Doc doc = crdt::Doc::New();
  crdt::ObjId text = doc.PutObject(crdt::kRootObjId, "text", crdt::ObjType::kText).value();
  TypeCommitted(trace, doc, text);
  return doc;
}

// The object under `key` of map `parent`.
inline crdt::ObjId ObjAt(const crdt::Doc& doc, crdt::ObjId parent, const std::string& key) {
  auto id = doc.Get(parent, crdt::MapProp(key)).value().id;
  return crdt::ObjId{crdt::OpId{id.counter, id.actor_idx}};
}

inline crdt::ObjId TextOf(const crdt::Doc& doc) { return ObjAt(doc, crdt::kRootObjId, "text"); }

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_REPLAYED_TRACE_H_
