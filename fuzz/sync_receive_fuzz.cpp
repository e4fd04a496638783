// Arbitrary bytes as a sync message received by a document. A message that decodes encodes to
// a fixed point; one that is refused leaves the document as it was; after any message the
// document can answer, and the answer decodes.
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"
#include "exchange_docs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::crdt;
  static Doc base = tavry::fuzz::ExchangeBase();
  // What a copy saves while nothing has reached it.
  static const Bytes untouched = base.ForkWithActorId(tavry::fuzz::FuzzActor(3)).Save().value();
  auto msg = sync::Message::Decode(ByteView(data, size));
  if (!msg.ok()) return 0;
  Bytes wire = msg->Encode();
  auto again = sync::Message::Decode(wire);
  if (!again.ok() || again->Encode() != wire) std::abort();
  Doc doc = base.ForkWithActorId(tavry::fuzz::FuzzActor(3));
  sync::State state;
  if (!doc.ReceiveSyncMessage(state, *msg).ok()) {
    if (doc.Heads() != base.Heads() || doc.Save().value() != untouched) std::abort();
    return 0;
  }
  if (auto answer = doc.GenerateSyncMessage(state)) {
    if (!sync::Message::Decode(answer->Encode()).ok()) std::abort();
  }
  return 0;
}
