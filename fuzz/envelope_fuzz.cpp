// Change envelopes: arbitrary bytes decode or fail cleanly, and what decodes encodes back to an
// envelope that decodes the same; an envelope built from the input round-trips exactly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vsync/changes/envelope.h"

namespace {

using namespace tavry::vsync;  // NOLINT

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavry::base::ByteSpan in(data, size);
  auto env = DecodeEnvelope(in);
  if (env.ok()) {
    Signature sig;
    std::copy(env->signature.begin(), env->signature.end(), sig.begin());
    auto encoded = EncodeEnvelope(sig, env->change, env->attribution);  // the views point here
    auto again = DecodeEnvelope(encoded);
    Check(again.ok() && again->attribution == env->attribution &&
          std::equal(again->change.begin(), again->change.end(), env->change.begin(),
                     env->change.end()));
  }
  if (size < 34) return 0;
  Attribution a;
  std::copy_n(data, 16, a.device.begin());
  std::copy_n(data + 16, 16, a.user.begin());
  a.attested = data[32] & 1;
  size_t heads = data[33] % 4, at = 34;
  for (size_t i = 0; i < heads && at + 32 <= size; ++i, at += 32) {
    Hash32 h;
    std::copy_n(data + at, 32, h.begin());
    a.manifest.push_back(h);
  }
  std::string rest(data + at, data + size);
  a.prov.client = rest.substr(0, 300);
  if (ProvenanceJson(a.prov).size() > kMaxProvenanceJson) return 0;
  auto bytes = EncodeEnvelope(Signature{}, in.subspan(at), a);
  auto back = DecodeEnvelope(bytes);
  Check(back.ok() && back->attribution.device == a.device && back->attribution.user == a.user &&
        back->attribution.manifest == a.manifest && back->attribution.attested == a.attested &&
        back->change.size() == size - at);
  // What decoded once is stable: invalid UTF-8 became U+FFFD the first time, never again.
  auto encoded = EncodeEnvelope(Signature{}, back->change, back->attribution);
  auto twice = DecodeEnvelope(encoded);
  Check(twice.ok() && twice->attribution == back->attribution);
  return 0;
}
