/*
 * Converts elements, board headers and edit operations to and from JSON. Each writer emits its
 * members in the order of its calls; each reader checks for an object, fills the record member by
 * member and stops at the first error. The public readers are thin wrappers that put the record's
 * name before that error through Prefixed.
 */
#include "canvas/json.h"

#include "base/json_fields.h"

namespace tavry::canvas {
namespace {

using Json = nlohmann::ordered_json;
using base::jsonfields::ReadInt;
using base::jsonfields::ReadString;

base::Result<Props> ReadProps(const Json& j) {
  Props props;
  auto it = j.find("props");
  if (it == j.end() || it->is_null()) return props;
  if (!it->is_object()) return base::Error::New("\"props\" is not an object");
  for (const auto& [key, value] : it->items()) {
    // One value that is not a string fails the whole record; numbers are not converted, so {"p":1}
    // is an error that names "p".
    if (!value.is_string()) return base::Error::New("\"props\" of \"" + key + "\" is not a text");
    props.insert_or_assign(key, value.get<std::string>());
  }
  return props;
}

// Passes a good result through and wraps a failure, so a numeric "id" in an element reads as:
// canvas: element: "id" is not a text.
template <typename T>
base::Result<T> Prefixed(const char* record, base::Result<T> r) {
  if (r.ok()) return r;
  return base::Error::Wrap(std::string("canvas: ") + record + ": ", r.error());
}

base::Result<Element> ReadElement(const Json& j) {
  if (!j.is_object()) return base::Error::New("not an object");
  Element e;
  TAVRY_ASSIGN_OR_RETURN(e.id, ReadString(j, "id"));
  TAVRY_ASSIGN_OR_RETURN(e.kind, ReadString(j, "kind"));
  TAVRY_ASSIGN_OR_RETURN(e.z, ReadString(j, "z"));
  TAVRY_ASSIGN_OR_RETURN(e.del, ReadInt(j, "del"));
  TAVRY_ASSIGN_OR_RETURN(e.props, ReadProps(j));
  return e;
}

base::Result<Doc> ReadDoc(const Json& j) {
  if (!j.is_object()) return base::Error::New("not an object");
  Doc d;
  TAVRY_ASSIGN_OR_RETURN(d.title, ReadString(j, "title"));
  TAVRY_ASSIGN_OR_RETURN(d.kind, ReadString(j, "kind"));
  TAVRY_ASSIGN_OR_RETURN(d.source, ReadString(j, "source"));
  return d;
}

base::Result<Op> ReadOp(const Json& j) {
  if (!j.is_object()) return base::Error::New("not an object");
  Op op;
  TAVRY_ASSIGN_OR_RETURN(op.op, ReadString(j, "op"));
  TAVRY_ASSIGN_OR_RETURN(op.id, ReadString(j, "id"));
  TAVRY_ASSIGN_OR_RETURN(op.kind, ReadString(j, "kind"));
  TAVRY_ASSIGN_OR_RETURN(op.z, ReadString(j, "z"));
  TAVRY_ASSIGN_OR_RETURN(op.props, ReadProps(j));
  TAVRY_ASSIGN_OR_RETURN(op.at, ReadInt(j, "at"));
  TAVRY_ASSIGN_OR_RETURN(op.base, ReadString(j, "base"));
  return op;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Element& e) {
  w.BeginObject();
  w.Field("id", e.id).Field("kind", e.kind).Field("z", e.z);
  // Zero is the value left out; a negative number is written.
  w.FieldUnlessEmpty("del", e.del);
  // Written even when empty, as {}, unlike the props of an operation below.
  w.Field("props", e.props);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Doc& d) {
  w.BeginObject();
  w.Field("title", d.title);
  w.FieldUnlessEmpty("kind", d.kind).FieldUnlessEmpty("source", d.source);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Op& op) {
  w.BeginObject();
  w.Field("op", op.op);
  w.FieldUnlessEmpty("id", op.id).FieldUnlessEmpty("kind", op.kind).FieldUnlessEmpty("z", op.z);
  w.FieldUnlessEmpty("props", op.props);
  // A left-out "at" reads back as 0, so leaving it out loses nothing.
  w.FieldUnlessEmpty("at", op.at).FieldUnlessEmpty("base", op.base);
  w.EndObject();
}

base::Result<Element> ElementFromJson(const Json& j) { return Prefixed("element", ReadElement(j)); }
base::Result<Doc> DocFromJson(const Json& j) { return Prefixed("doc", ReadDoc(j)); }
base::Result<Op> OpFromJson(const Json& j) { return Prefixed("op", ReadOp(j)); }

}  // namespace tavry::canvas
