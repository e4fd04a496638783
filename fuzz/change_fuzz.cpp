// Fuzzed bytes as a change body. Parsing and decoding its ops give a result or an error, never a
// crash; decoded ops, encoded, decode again to ops that encode to the very same columns: after
// one pass through the encoder a change's ops are a fixed point.
#include <cstdint>
#include <cstdlib>

#include "crdt/columnar/op_columns.h"
#include "crdt/storage/change_chunk.h"

namespace {

using namespace tavry::crdt;

encoding::Bytes Encoded(const std::vector<opset::Op>& ops) {
  encoding::Bytes out;
  columnar::AppendRawColumns(out, columnar::EncodeChangeOps(ops));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto change = storage::ParseChangeChunk(encoding::ByteView(data, size), {});
  if (!change.ok()) return 0;
  auto ops = columnar::DecodeChangeOps(change->op_columns);
  if (!ops.ok()) return 0;
  const encoding::Bytes once = Encoded(*ops);
  encoding::Reader r(once);
  columnar::InputBudget budget(once.size());
  auto columns = columnar::ParseRawColumns(r, columnar::kOpColumnsRead, budget);
  if (!columns.ok() || !r.Done()) std::abort();
  auto again = columnar::DecodeChangeOps(*columns);
  if (!again.ok() || again->size() != ops->size()) std::abort();
  if (Encoded(*again) != once) std::abort();
  return 0;
}
