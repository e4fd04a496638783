// The value types and identifiers of replicated documents, offered by the document package so
// that the rest of the program needs nothing else:
//
//   crdt::Doc doc = crdt::Doc::New();
//   doc.Put(crdt::kRootObjId, "title", crdt::NewStr("Groceries"));
#ifndef TAVRY_CRDT_DOC_TYPES_H_
#define TAVRY_CRDT_DOC_TYPES_H_

#include "crdt/encoding/bytes.h"
#include "crdt/types/hydrate.h"
#include "crdt/types/ids.h"
#include "crdt/types/prop.h"
#include "crdt/types/value.h"

namespace tavry::crdt {

using encoding::Bytes;
using encoding::ByteView;

using types::ActorId;
using types::ChangeHash;
using types::ExId;
using types::HydrateKind;
using types::HydrateValue;
using types::kHeadElemId;
using types::kRootObjId;
using types::MapProp;
using types::NewActorId;
using types::NewBool;
using types::NewBytes;
using types::NewInt;
using types::NewStr;
using types::ObjId;
using types::ObjType;
using types::OpId;
using types::Prop;
using types::PropKind;
using types::RootExId;
using types::ScalarType;
using types::ScalarValue;
using types::SeqProp;
using types::Value;

// A value read from a document with the exported id of the op that holds it.
struct ValueWithId {
  Value value{};
  ExId id{};
};

// One step of an object's path: the parent object, its type, and where the child sits in it.
struct PathElement {
  ObjId obj_id{};
  ObjType obj_type = ObjType::kMap;
  Prop prop{};
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DOC_TYPES_H_
