#include "gob/record_test_util.h"

#include <utility>

namespace tavry::gob {

namespace {

Type Struct(std::string name, std::string spelling, std::vector<Field> fields) {
  Type type;
  type.kind = Kind::kStruct;
  type.name = std::move(name);
  type.spelling = std::move(spelling);
  type.fields = std::move(fields);
  return type;
}

const Type& NoteId() {
  static const Type type = ByteArrayType("NoteID", "cloudproto.NoteID", 16);
  return type;
}

const Type& Hash() {
  static const Type type = ByteArrayType("", "[32]uint8", 32);
  return type;
}

const Type& KeyList() {
  static const Type type = SliceType(SampleChunkKey());
  return type;
}

const Type& Grant() {
  static const Type type =
      Struct("Grant", "cloudproto.Grant",
             {{"Pub", &BytesType()}, {"Caps", &UintType(8)}, {"Fixed", &BoolType()}});
  return type;
}

const Type& Manifest() {
  static const Type type = MapType(NoteId(), KeyList());
  return type;
}

std::string Filled(size_t n, int first) {
  std::string bytes;
  for (size_t k = 0; k < n; ++k) bytes.push_back(static_cast<char>(first + 7 * k));
  return bytes;
}

Value Bytes(std::string s) { return Text(std::move(s)); }

Value Key(int first) { return List({Bytes(Filled(16, first)), Bytes(Filled(32, first + 1))}); }

}  // namespace

const Type& SampleChunkKey() {
  static const Type type =
      Struct("ChunkKey", "cloudproto.ChunkKey", {{"Note", &NoteId()}, {"Hash", &Hash()}});
  return type;
}

const Type& SampleRecord() {
  static const Type chunks = SliceType(BytesType());
  static const Type ints = SliceType(IntType());
  static const Type type = Struct("Sample", "cloudproto.Sample",
                                  {{"Kind", &StringType()},
                                   {"Note", &NoteId()},
                                   {"Keys", &KeyList()},
                                   {"Chunks", &chunks},
                                   {"Manifest", &Manifest()},
                                   {"Grant", &Grant(), true},
                                   {"Offset", &IntType()},
                                   {"Rev", &UintType(64)},
                                   {"Large", &ints},
                                   {"Full", &BoolType()}});
  return type;
}

Value Text(std::string s) {
  Value value;
  value.s = std::move(s);
  return value;
}

Value Signed(int64_t i) {
  Value value;
  value.i = i;
  return value;
}

Value Unsigned(uint64_t u) {
  Value value;
  value.u = u;
  return value;
}

Value Flag(bool b) {
  Value value;
  value.b = b;
  return value;
}

Value List(std::vector<Value> items) {
  Value value;
  value.items = std::move(items);
  return value;
}

Value FullSample() {
  return List({Text("getmany"), Bytes(Filled(16, 0x70)), List({Key(1), Key(0x90)}),
               List({Bytes("sealed"), Bytes(std::string(300, '\xee'))}),
               List({Bytes(Filled(16, 3)), List({Key(5)})}),
               List({Bytes("pub"), Unsigned(200), Flag(true)}), Signed(-1234567890123),
               Unsigned(~uint64_t{0}), List({Signed(0), Signed(-1), Signed(64)}), Flag(true)});
}

}  // namespace tavry::gob
