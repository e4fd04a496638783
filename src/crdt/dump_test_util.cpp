/*
 * Turns a document into a string by walking it from one object downwards. Dump lists an object's
 * elements or keys and hands each value to DumpValue, which calls Dump again for a nested map or
 * list. The descent ends at scalars and at text objects, which are written whole with their marks.
 */
#include "crdt/dump_test_util.h"

#include <vector>

#include "crdt/doc_test_util.h"

namespace tavry::crdt {
namespace {

std::string DumpValue(const Doc& doc, const ValueWithId& v) {
  std::string out = v.id.String() + "=";
  if (!v.value.is_object)
    return out + v.value.scalar.String() + ":" + types::ToString(v.value.scalar.Type());
  // An object is named by the op that made it, so the value's id also gives the id to descend
  // into.
  ObjId child{OpId{v.id.counter, v.id.actor_idx}};
  if (v.value.obj_type == ObjType::kText) {
    out += "text(" + doc.Text(child).value();
    base::Result<std::vector<opset::Mark>> marks = doc.Marks(child);
    for (const opset::Mark& m : marks.ok() ? *marks : std::vector<opset::Mark>{}) {
      out += "|" + m.name + "[" + std::to_string(m.start) + "," + std::to_string(m.end) +
             ")=" + m.value.String();
    }
    return out + ")";
  }
  return out + Dump(doc, child);
}

}  // namespace

std::string Dump(const Doc& doc, ObjId obj) {
  std::string out = "{";
  auto type = DocTestPeer::Ops(doc).GetObjType(obj);
  if (type.ok() && types::IsSequence(*type)) {
    // Sequence elements are read one value per index; map keys below list every value GetAll
    // returns.
    for (uint64_t i = 0; i < doc.Length(obj); i++)
      out += DumpValue(doc, doc.Get(obj, SeqProp(i)).value()) + ",";
    return out + "}";
  }
  for (const std::string& key : doc.Keys(obj)) {
    out += key + ":[";
    for (const ValueWithId& v : doc.GetAll(obj, MapProp(key))) out += DumpValue(doc, v) + ";";
    out += "],";
  }
  return out + "}";
}

}  // namespace tavry::crdt
