// Two copies edited apart sync with each other, and the fuzzer's bytes arrive at one of them as a
// message from the other, before the first word or in the middle of the exchange. Whatever the
// message said, taken or refused, the honest exchange after it must bring the pair level.
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"
#include "crdt/dump_test_util.h"
#include "exchange_docs.h"

namespace {

using namespace tavry::crdt;

bool Deliver(Doc& from, sync::State& from_state, Doc& to, sync::State& to_state) {
  std::optional<sync::Message> msg = from.GenerateSyncMessage(from_state);
  if (!msg) return false;
  auto wire = sync::Message::Decode(msg->Encode());
  if (!wire.ok() || !to.ReceiveSyncMessage(to_state, *wire).ok()) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static Doc base = tavry::fuzz::ExchangeBase();
  static Doc other = tavry::fuzz::ExchangeOther(base);
  auto msg = sync::Message::Decode(ByteView(data + 1, size - 1));
  if (!msg.ok()) return 0;
  Doc a = base.ForkWithActorId(tavry::fuzz::FuzzActor(5));
  Doc b = other.ForkWithActorId(tavry::fuzz::FuzzActor(6));
  sync::State sa, sb;
  // The first byte: how many honest messages go before the fuzzed one.
  for (int i = 0; i < data[0] % 4; i++) {
    if (i % 2 == 0) {
      Deliver(a, sa, b, sb);
    } else {
      Deliver(b, sb, a, sa);
    }
  }
  (void)b.ReceiveSyncMessage(sb, *msg);
  for (int round = 0; round < 20; round++) {
    bool sent = Deliver(a, sa, b, sb);
    sent = Deliver(b, sb, a, sa) || sent;
    if (!sent) break;
  }
  // The fuzzed message may have brought changes of its own; a change whose dependencies never
  // come stays held back, out of the document.
  if (Dump(a) != Dump(b)) std::abort();
  std::vector<ChangeHash> ha = a.Heads(), hb = b.Heads();
  std::sort(ha.begin(), ha.end());
  std::sort(hb.begin(), hb.end());
  if (ha != hb) std::abort();
  return 0;
}
