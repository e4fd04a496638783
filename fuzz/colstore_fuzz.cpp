// Arbitrary stored bytes through every cursor table: loading either fails cleanly or gives a
// column whose items read back the same by iterator, by index and after a save and reload.
#include <cstdint>
#include <cstdlib>

#include "crdt/colstore/column_data.h"

namespace {

using namespace tavry::crdt::colstore;

template <typename T>
void Exercise(ByteView data, CursorOps<T> ops) {
  auto col = LoadColumnData(data, ops);
  if (!col.ok()) return;
  int64_t len = col->Len();
  if (col->Slabs().CheckInvariants() != "") std::abort();
  // The bounds loading gathers as it reads are those of each slab's own items.
  for (const Slab& s : col->Slabs().ToSlice()) {
    std::vector<Slab> alone{s};
    ops.ComputeMinMax(alone);
    if (!(alone[0].Min() == s.Min()) || !(alone[0].Max() == s.Max())) std::abort();
  }
  // Runs keep the walk short where a few bytes claim millions of items.
  auto it = col->Iter();
  int64_t n = 0;
  int64_t runs = 0;
  while (auto run = it.NextRun()) {
    if (!ops.EqualValue(col->Get(n).item, run->value)) std::abort();
    n += run->count;
    if (++runs == 4096) break;  // a delta run of steps yields one run per item
  }
  if (runs < 4096 && (n != len || it.Next().ok)) std::abort();
  (void)col->GetAcc(len / 2);
  Bytes saved = col->Save();
  auto back = LoadColumnDataUnlessEmpty<T>(saved, len, ops);
  if (!back.ok() || back->Save() != saved) std::abort();
  if (len > 0) {
    col->Splice(len / 2, 3, {});
    (void)col->Save();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ByteView bytes(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      Exercise(bytes, UIntCursorOps());
      break;
    case 1:
      Exercise(bytes, DeltaCursorOps());
      break;
    case 2:
      Exercise(bytes, BoolCursorOps());
      break;
    case 3:
      Exercise(bytes, StrCursorOps());
      break;
    case 4:
      Exercise(bytes, ValueMetaCursorOps());
      break;
    default:
      Exercise(bytes, RawCursorOps());
      break;
  }
  return 0;
}
