// A relay record's body, chosen by the first byte, that decodes re-encodes, and that encoding
// decodes to the same record and encodes to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloudproto/bucket_records.h"
#include "cloudproto/node_records.h"
#include "cloudproto/pair_records.h"
#include "cloudproto/recovery_records.h"

namespace {

using namespace tavry::cloudproto;  // NOLINT: the records are the subject

template <typename R>
void RoundTrip(std::string_view body) {
  auto first = tavry::gob::DecodeRecord<R>(body);
  if (!first.ok()) return;
  auto encoded = tavry::gob::EncodeRecord(*first);
  if (!encoded.ok()) std::abort();
  auto again = tavry::gob::DecodeRecord<R>(*encoded);
  if (!again.ok() || !(*again == *first)) std::abort();
  auto encoded_again = tavry::gob::EncodeRecord(*again);
  if (!encoded_again.ok() || *encoded_again != *encoded) std::abort();
}

using Check = void (*)(std::string_view);

// The order is the seeds' first byte: append, never reorder.
constexpr Check kChecks[] = {
    RoundTrip<BlobReq>,      RoundTrip<BlobResp>,      RoundTrip<BucketGrant>,
    RoundTrip<MuxHello>,     RoundTrip<MuxHelloResp>,  RoundTrip<PokeReq>,
    RoundTrip<PokeResp>,     RoundTrip<AnnounceReq>,   RoundTrip<AnnounceResp>,
    RoundTrip<PresenceReq>,  RoundTrip<PresenceResp>,  RoundTrip<LookupReq>,
    RoundTrip<LookupResp>,   RoundTrip<PushReq>,       RoundTrip<PushResp>,
    RoundTrip<RecoveryReq>,  RoundTrip<RecoveryResp>,  RoundTrip<PairHostResp>,
    RoundTrip<PairInvite>,   RoundTrip<PairAcceptReq>, RoundTrip<PairJoinReq>,
    RoundTrip<PairJoinResp>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kCount = sizeof(kChecks) / sizeof(kChecks[0]);
  kChecks[data[0] % kCount](std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
