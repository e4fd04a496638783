// Arbitrary bytes as changes applied to a document: the input is split at every 0xFE 0xFD pair
// into change bodies (a body carries no checksum: the document computes its hash). A batch that
// fails leaves the document as it was; one that applies applies again as a no-op, and the
// document saves, loads and saves to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"
#include "exchange_docs.h"

namespace {

std::vector<tavry::crdt::Bytes> Split(const uint8_t* data, size_t size) {
  std::vector<tavry::crdt::Bytes> out(1);
  for (size_t i = 0; i < size; i++) {
    if (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFD) {
      out.emplace_back();
      i++;
      continue;
    }
    out.back().push_back(data[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::crdt;
  static Doc base = tavry::fuzz::ExchangeBase();
  // What a copy saves while nothing has reached it.
  static const Bytes untouched = base.ForkWithActorId(tavry::fuzz::FuzzActor(3)).Save().value();
  std::vector<Bytes> changes = Split(data, size);
  Doc doc = base.ForkWithActorId(tavry::fuzz::FuzzActor(3));
  if (!doc.ApplyChangesOrdered(changes).ok()) {
    if (doc.Heads() != base.Heads() || doc.Save().value() != untouched) std::abort();
    return 0;
  }
  std::vector<ChangeHash> heads = doc.Heads();
  if (!doc.ApplyChanges(changes).ok() || doc.Heads() != heads) std::abort();
  Bytes saved = doc.Save().value();
  auto loaded = Doc::Load(saved);
  if (!loaded.ok() || loaded->Save().value() != saved) std::abort();
  return 0;
}
