// A document's whole visible state as one string, for tests comparing documents.
#ifndef TAVRY_CRDT_DUMP_FOR_TESTS_H_
#define TAVRY_CRDT_DUMP_FOR_TESTS_H_

#include <string>

#include "crdt/doc.h"
#include "crdt/doc_test_peer.h"

namespace tavry::crdt {

// Everything a reader sees, conflicts included, with ids in their exported form.
inline std::string Dump(const Doc& doc, ObjId obj = kRootObjId);

// Writes the value's id, then its content by kind: a scalar as value:type, a text object as its
// characters and marks, another object by calling back into Dump. That mutual recursion is why
// Dump is declared first.
inline std::string DumpValue(const Doc& doc, const ValueWithId& v) {
  std::string out = v.id.String() + "=";
  if (!v.value.is_object)
    return out + v.value.scalar.String() + ":" + types::ToString(v.value.scalar.Type());
  ObjId child{OpId{v.id.counter, v.id.actor_idx}};
  if (v.value.obj_type == ObjType::kText) {
    out += "text(" + doc.Text(child).value();
    base::Result<std::vector<opset::Mark>> marks = doc.Marks(child);
    // The conditional yields a vector of its own, which the loop keeps alive. If the marks can't
    // be read, none are written.
    for (const opset::Mark& m : marks.ok() ? *marks : std::vector<opset::Mark>{}) {
      out += "|" + m.name + "[" + std::to_string(m.start) + "," + std::to_string(m.end) +
             ")=" + m.value.String();
    }
    return out + ")";
  }
  return out + Dump(doc, child);
}

// The default for `obj` stands on the declaration above, since C++ forbids repeating it here.
inline std::string Dump(const Doc& doc, ObjId obj) {
  std::string out = "{";
  auto type = DocTestPeer::Ops(doc).GetObjType(obj);
  if (type.ok() && types::IsSequence(*type)) {
    for (uint64_t i = 0; i < doc.Length(obj); i++)
      out += DumpValue(doc, doc.Get(obj, SeqProp(i)).value()) + ",";
    return out + "}";
  }
  for (const std::string& key : doc.Keys(obj)) {
    out += key + ":[";
    // A key may hold several values, so a conflict shows as title:[x;y;],.
    for (const ValueWithId& v : doc.GetAll(obj, MapProp(key))) out += DumpValue(doc, v) + ";";
    out += "],";
  }
  return out + "}";
}

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DUMP_FOR_TESTS_H_
