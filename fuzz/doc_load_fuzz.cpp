// Saved documents from fuzzed bytes, compared by what they read. The first byte picks the form:
//   0  the bytes as they are (a whole saved input)
//   1  a document chunk whose body is the rest, header and checksum built here
//   2  a change chunk whose body is the rest, header and checksum built here
//   3  the same change compressed, with the checksum of the change it inflates to
// A document that loads is dumped (every key and element with all its conflicting values, and the
// text of every sequence, reached from the root), saved, loaded and dumped again: both dumps are
// equal, saving twice gives the same bytes, and the reloaded document saves to them too. Its op
// columns give the loader the ops a plain reading of them gives.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "absl/container/flat_hash_set.h"
#include "base/deflate_test_util.h"
#include "crdt/columnar/doc_ops.h"
#include "crdt/columnar/raw_columns.h"
#include "crdt/doc.h"
#include "crdt/encoding/leb128.h"
#include "crdt/errors.h"
#include "crdt/storage/chunk.h"
#include "crdt/storage/load.h"
#include "reference_ops.h"

namespace {

using namespace tavry::crdt;

// Objects reached more than once (repeated ids can make a cycle) are dumped once; deep nesting is
// cut off so that the dump stays small.
constexpr int kMaxDepth = 64;

class Dumper {
 public:
  explicit Dumper(const Doc& doc) : doc_(doc) {}

  std::string Object(ObjId obj, ObjType type, int depth) {
    if (depth > kMaxDepth || !seen_.insert(obj).second) return "<again>";
    std::string out = "{";
    if (types::IsSequence(type)) {
      auto text = doc_.Text(obj);
      out += "text=" + (text.ok() ? *text : "<" + text.error().Text() + ">") + ";";
      for (uint64_t i = 0, n = doc_.Length(obj); i < n; i++) {
        out += Values(obj, SeqProp(i), depth) + ",";
      }
    } else {
      for (const std::string& key : doc_.Keys(obj)) {
        out += key + ":" + Values(obj, MapProp(key), depth) + ",";
      }
    }
    return out + "}";
  }

 private:
  std::string Values(ObjId obj, const Prop& prop, int depth) {
    std::string out = "[";
    for (const ValueWithId& v : doc_.GetAll(obj, prop)) {
      out += v.id.String() + "=";
      if (v.value.is_object) {
        out += Object(ObjId{OpId{v.id.counter, v.id.actor_idx}}, v.value.obj_type, depth + 1);
      } else {
        out += v.value.scalar.String() + ":" + types::ToString(v.value.scalar.Type());
      }
      out += ";";
    }
    return out + "]";
  }

  const Doc& doc_;
  absl::flat_hash_set<ObjId> seen_;
};

std::string Dump(const Doc& doc) { return Dumper(doc).Object(kRootObjId, ObjType::kMap, 0); }

// Deletes the first element of each sequence a root key holds.
void DeleteFirstOfRootSequences(Doc& doc) {
  for (const std::string& key : doc.Keys(kRootObjId)) {
    auto v = doc.Get(kRootObjId, MapProp(key));
    if (!v.ok() || !v->value.is_object || !types::IsSequence(v->value.obj_type)) continue;
    ObjId seq{OpId{v->id.counter, v->id.actor_idx}};
    if (doc.Length(seq) > 0) (void)doc.Delete(seq, SeqProp(0));
  }
}

Bytes Chunk(storage::ChunkType type, ByteView body) {
  Bytes out;
  storage::AppendHeader(out, type, body);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes CompressedChange(ByteView body) {
  Bytes packed = tavry::base::DeflateRawForTests(Bytes(body.begin(), body.end()));
  Bytes out(storage::kMagic.begin(), storage::kMagic.end());
  auto sum = storage::Checksum(storage::ChunkType::kChange, body);
  out.insert(out.end(), sum.begin(), sum.end());
  out.push_back(static_cast<uint8_t>(storage::ChunkType::kCompressed));
  encoding::AppendULEB128(out, packed.size());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

Bytes InputOf(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  ByteView body(data + 1, size - 1);
  switch (data[0] % 4) {
    case 1:
      return Chunk(storage::ChunkType::kDocument, body);
    case 2:
      return Chunk(storage::ChunkType::kChange, body);
    case 3:
      return CompressedChange(body);
    default:
      return Bytes(body.begin(), body.end());
  }
}

// The op columns of a document chunk in `input` give the same ops to the loader as to the plain
// reading of reference_ops.h, wherever both read them.
void CheckOpsAsReadPlainly(ByteView input) {
  auto loaded = storage::Load(input);
  if (!loaded.ok() || !loaded->document) return;
  const columnar::RawColumns& columns = loaded->document->op_columns;
  auto ops = columnar::DecodeOps(columns, {});
  std::optional<opset::OpSet> plain = tavry::fuzzing::ReferenceOps(columns);
  if (!ops.ok() || !plain) return;
  auto bytes = [](const opset::OpSet& set) {
    Bytes out;
    columnar::AppendRawColumns(out, columnar::EncodeDocOps(set.AllOpsSorted()));
    return out;
  };
  if (bytes(*ops) != bytes(*plain)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input = InputOf(data, size);
  auto doc = Doc::Load(input);
  if (!doc.ok()) return 0;
  CheckOpsAsReadPlainly(input);
  const std::string before = Dump(*doc);
  auto saved = doc->Save();
  // A document whose history is damaged loads, but what needs the history refuses, saving
  // included: nothing is silently rewritten.
  if (!saved.ok()) {
    if (!tavry::base::Is(saved.error(), ErrDamagedHistory)) std::abort();
    return 0;
  }
  auto twice = doc->Save();
  if (!twice.ok() || *twice != *saved) std::abort();
  auto again = Doc::Load(*saved);
  if (!again.ok()) std::abort();
  if (Dump(*again) != before) std::abort();
  auto resaved = again->Save();
  if (!resaved.ok() || *resaved != *saved) std::abort();
  // Merged into an empty document, opened by a new writer whose id sorts first, and copied, it
  // reads the same: the ops are taken over, renumbered and copied, not changed. Edited alike
  // then, the copies read alike.
  Doc merged = Doc::NewWithActorId(ActorId(Bytes(16, 0xFF)));
  if (merged.Merge(*again).ok() && Dump(merged) != before) std::abort();
  auto opened = Doc::LoadWithActorId(*saved, ActorId(Bytes(16, 0)));
  if (!opened.ok()) return 0;
  if (Dump(*opened) != before) std::abort();
  Doc fork = opened->ForkWithActorId(ActorId(Bytes(16, 0xFE)));
  if (Dump(fork) != before) std::abort();
  for (Doc* d : {&*again, &*opened, &fork}) DeleteFirstOfRootSequences(*d);
  if (Dump(*opened) != Dump(*again) || Dump(fork) != Dump(*again)) std::abort();
  return 0;
}
