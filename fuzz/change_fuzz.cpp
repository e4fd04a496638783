// Fuzzed bytes as a change body. Parsing and decoding its ops give a result or an error, never a
// crash. Every body the decoder takes, its ops written again (by the column encoder and by the
// committer's writer, which are the two ways a change leaves a document) under the same header,
// gives a body the same decoder takes, to the same ops: and after one pass through the encoder a
// change's ops are a fixed point.
#include <cstdint>
#include <cstdlib>

#include "crdt/changes.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/op_writer.h"
#include "crdt/storage/change_chunk.h"

namespace {

using namespace tavry::crdt;

encoding::Bytes Encoded(const std::vector<opset::Op>& ops) {
  encoding::Bytes out;
  columnar::AppendRawColumns(out, columnar::EncodeChangeOps(ops));
  return out;
}

std::vector<columnar::RawColumn> Written(const std::vector<opset::Op>& ops) {
  columnar::OpColumnWriter writer(/*with_succ=*/false);
  for (const opset::Op& op : ops) writer.Add(op);
  return std::move(writer).Finish();
}

// The ops of `body`, decoded within the budget of a batch of one change being applied (its
// memory lowered, so that each input runs quickly); aborts when `must` and they do not decode.
std::optional<std::vector<opset::Op>> Decode(encoding::ByteView body, bool must) {
  ApplyOptions options;
  options.memory_budget = 16 << 20;
  budget::InputBudget budget = ApplyBudget(options);
  auto change = storage::ParseChangeChunk(body, {}, budget);
  if (!change.ok()) {
    if (must) std::abort();
    return std::nullopt;
  }
  auto ops = columnar::DecodeChangeOps(change->op_columns, budget);
  if (!ops.ok()) {
    if (must) std::abort();
    return std::nullopt;
  }
  return std::move(*ops);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  encoding::ByteView body(data, size);
  std::optional<std::vector<opset::Op>> ops = Decode(body, false);
  if (!ops) return 0;
  auto change = storage::ParseChangeChunk(body, {}).value();
  const encoding::Bytes once = Encoded(*ops);
  for (const std::vector<columnar::RawColumn>& cols :
       {columnar::EncodeChangeOps(*ops), Written(*ops)}) {
    encoding::Bytes again =
        storage::AppendChangeChunkData(change.deps, change.actor, change.seq, change.start_op,
                                       change.timestamp, change.message, change.other_actors, cols);
    std::optional<std::vector<opset::Op>> back = Decode(again, true);
    if (back->size() != ops->size() || Encoded(*back) != once) std::abort();
  }
  return 0;
}
