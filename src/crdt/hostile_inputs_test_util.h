// Saved inputs that claim far more than they hold, for tests and benchmarks of the load budget:
// a deflated value column lets a few kilobytes stand for millions of ops, each of them well formed
// (a text typed one character after another), so only the memory they would take refuses them;
// and deflate bombs, whose columns or changes inflate to far more than any budget holds.
#ifndef TAVRY_CRDT_HOSTILE_INPUTS_TEST_UTIL_H_
#define TAVRY_CRDT_HOSTILE_INPUTS_TEST_UTIL_H_

#include <vector>

#include "base/deflate_test_util.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/doc_types.h"
#include "crdt/encoding/leb128.h"
#include "crdt/encoding/rle.h"
#include "crdt/encoding/runs.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"
#include "crdt/storage/document_chunk.h"

namespace tavry::crdt {

// Run-length column data, one run after another.
class Runs {
 public:
  Runs& Repeat(uint64_t n, uint64_t value) {
    encoding::AppendRepeatHeader(bytes_, n);
    encoding::AppendULEB128(bytes_, value);
    return *this;
  }
  Runs& RepeatSigned(uint64_t n, int64_t value) {
    encoding::AppendRepeatHeader(bytes_, n);
    encoding::AppendSLEB128(bytes_, value);
    return *this;
  }
  Runs& Nulls(uint64_t n) {
    encoding::AppendNullRun(bytes_, n);
    return *this;
  }
  Runs& RepeatStr(uint64_t n, const std::string& s) {
    encoding::AppendRepeatHeader(bytes_, n);
    encoding::AppendStringValue(bytes_, s);
    return *this;
  }
  Runs& Str(const std::string& s) {
    encoding::AppendLiteralHeader(bytes_, 1);
    encoding::AppendStringValue(bytes_, s);
    return *this;
  }
  Runs& Literal(std::initializer_list<int64_t> values) {
    encoding::AppendLiteralHeader(bytes_, values.size());
    for (int64_t v : values) encoding::AppendSLEB128(bytes_, v);
    return *this;
  }
  columnar::RawColumn Column(columnar::ColumnSpec spec) const {
    return columnar::RawColumn::Owned(spec, bytes_);
  }

 private:
  Bytes bytes_;
};

// The op columns of a text made under the root key "t" by op 1 and typed into, `n` - 1 letters
// "a" each after the one before, by the change-local or table actor 0. `with_succ` writes a
// document's successor column (none superseded), else a change's predecessor column (none). The
// value column is deflated.
inline std::vector<columnar::RawColumn> TypedTextColumns(uint64_t n, bool with_succ) {
  using namespace columnar;
  std::vector<RawColumn> cols = {
      Runs().Nulls(1).Repeat(n - 1, 0).Column(kObjActor),
      Runs().Nulls(1).Repeat(n - 1, 1).Column(kObjCtr),
      Runs().Nulls(2).Repeat(n - 2, 0).Column(kKeyActor),
      Runs().Nulls(1).Literal({0, 2}).RepeatSigned(n - 3, 1).Column(kKeyCtr),
      Runs().Str("t").Nulls(n - 1).Column(kKeyStr),
      Runs().Repeat(n, 0).Column(kIdActor),
      Runs().RepeatSigned(n, 1).Column(kIdCtr),
  };
  Bytes insert;  // boolean runs: one false, then true
  encoding::AppendBoolRun(insert, 1);
  encoding::AppendBoolRun(insert, n - 1);
  cols.push_back(RawColumn::Owned(kInsert, insert));
  cols.push_back(Runs().Literal({4}).Repeat(n - 1, 1).Column(kAction));
  cols.push_back(Runs().Nulls(1).Repeat(n - 1, 0x16).Column(kValueMeta));
  cols.push_back(RawColumn::Owned(kValue.Deflated(), base::DeflateRawForTests(Bytes(n - 1, 'a'))));
  if (!with_succ) cols.push_back(Runs().Repeat(n, 0).Column(kPredCount));
  return cols;
}

// A document chunk of `n` ops as TypedTextColumns writes them.
inline Bytes TypedTextDocument(uint64_t n, ByteView actor) {
  std::vector<ChangeHash> no_heads;
  return storage::SaveDocument({Bytes(actor.begin(), actor.end())}, no_heads, {},
                               TypedTextColumns(n, /*with_succ=*/true));
}

// A change body of `n` ops as TypedTextColumns writes them.
inline Bytes TypedTextChange(uint64_t n, ByteView actor) {
  return storage::AppendChangeChunkData({}, actor, 1, 1, 0, "", {},
                                        TypedTextColumns(n, /*with_succ=*/false));
}

// `body` as a compressed change chunk: the deflated body under the change hash's checksum.
inline Bytes CompressedChangeChunk(const Bytes& body) {
  Bytes packed = base::DeflateRawForTests(body);
  Bytes out;
  storage::AppendHeader(out, storage::ChunkType::kCompressed, packed);
  ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, body);
  std::copy(hash.bytes.begin(), hash.bytes.begin() + storage::kChecksumSize,
            out.begin() + storage::kMagicSize);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// A document whose first `bombs` op columns are each a deflated run of `zeros` zero bytes.
inline Bytes DocumentOfBombs(size_t bombs, uint64_t zeros) {
  std::vector<columnar::RawColumn> cols = TypedTextColumns(4, /*with_succ=*/true);
  const Bytes bomb = base::DeflatedZerosForTests(zeros);
  for (size_t i = 0; i < bombs && i < cols.size(); i++) {
    cols[i] = columnar::RawColumn::Owned(cols[i].spec.Deflated(), bomb);
  }
  std::vector<ChangeHash> no_heads;
  return storage::SaveDocument({Bytes(16, 1)}, no_heads, {}, cols);
}

// A compressed change chunk whose body is a run of `zeros` zero bytes; its checksum is never
// reached.
inline Bytes CompressedChangeOfZeros(uint64_t zeros) {
  Bytes packed = base::DeflatedZerosForTests(zeros);
  Bytes out;
  storage::AppendHeader(out, storage::ChunkType::kCompressed, packed);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_HOSTILE_INPUTS_TEST_UTIL_H_
