// Arbitrary bytes as a change body: parsing and decoding its ops give a result or an error, never
// a crash, and decoded ops encode again.
#include <cstdint>

#include "crdt/columnar/op_columns.h"
#include "crdt/storage/change_chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::crdt;
  auto change = storage::ParseChangeChunk(encoding::ByteView(data, size), {});
  if (!change.ok()) return 0;
  auto ops = columnar::DecodeChangeOps(change->op_columns);
  if (ops.ok()) (void)columnar::EncodeChangeOps(*ops);
  return 0;
}
