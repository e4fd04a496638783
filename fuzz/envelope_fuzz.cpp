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
  auto env = decodeEnvelope(in);
  if (env.ok()) {
    Signature sig;
    std::copy(env->signature.begin(), env->signature.end(), sig.begin());
    auto encoded = encodeEnvelope(sig, env->change, env->attribution);  // the views point here
    auto again = decodeEnvelope(encoded);
    Check(again.ok() && again->attribution == env->attribution &&
          std::equal(again->change.begin(), again->change.end(), env->change.begin(),
                     env->change.end()));
  }
  if (size < 34) return 0;
  Attribution a;
  std::copy_n(data, 16, a.Device.begin());
  std::copy_n(data + 16, 16, a.User.begin());
  a.Attested = data[32] & 1;
  size_t heads = data[33] % 4, at = 34;
  for (size_t i = 0; i < heads && at + 32 <= size; ++i, at += 32) {
    Hash32 h;
    std::copy_n(data + at, 32, h.begin());
    a.Manifest.push_back(h);
  }
  std::string rest(data + at, data + size);
  a.Prov.Client = rest.substr(0, 300);
  if (ProvenanceJson(a.Prov).size() > kMaxProvenanceJson) return 0;
  auto bytes = encodeEnvelope(Signature{}, in.subspan(at), a);
  auto back = decodeEnvelope(bytes);
  Check(back.ok() && back->attribution.Device == a.Device && back->attribution.User == a.User &&
        back->attribution.Manifest == a.Manifest && back->attribution.Attested == a.Attested &&
        back->change.size() == size - at);
  // What decoded once is stable: invalid UTF-8 became U+FFFD the first time, never again.
  auto encoded = encodeEnvelope(Signature{}, back->change, back->attribution);
  auto twice = decodeEnvelope(encoded);
  Check(twice.ok() && twice->attribution == back->attribution);
  return 0;
}
