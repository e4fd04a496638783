// The organisation records read from outside bytes. Every organisation document, owners' part,
// chain record, grant, delivery or owner envelope that reads writes again to a form that reads
// back to the same record and the same text; a link that decodes encodes to its own bytes; a
// chain that verifies extends its own pin. The first byte picks the kind.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "vsync/realm/internal/realm_doc_json.h"
#include "vsync/realm/owner_envelope.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_claim.h"
#include "vsync/realm/realm_grant.h"

namespace {

using namespace tavry;
using namespace tavry::vsync;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename T, typename Encode, typename Decode>
void RoundTrip(std::string_view text, Encode encode, Decode decode) {
  std::optional<T> first = decode(text);
  if (!first) return;
  auto written = encode(*first);
  Check(written.ok());
  std::optional<T> again = decode(*written);
  Check(again.has_value() && *again == *first);
  Check(*encode(*again) == *written);
}

void Document(std::string_view text) {
  RoundTrip<RealmDoc>(text, internal::EncodeRealmDocJson, internal::DecodeRealmDocJson);
}

void Owners(std::string_view text) {
  RoundTrip<OwnersPart>(text, internal::EncodeOwnersPartJson, internal::DecodeOwnersPartJson);
}

void Record(std::string_view text) {
  auto decode = [](std::string_view t) -> std::optional<RealmRecord> {
    auto r = DecodeRealmRecord(t);
    return r.ok() ? std::optional(*r) : std::nullopt;
  };
  auto encode = [](const RealmRecord& r) {
    return base::Result<std::string>(EncodeRealmRecord(r));
  };
  RoundTrip<RealmRecord>(text, encode, decode);
}

// Links of 265 bytes, each followed by a 64-byte continuity signature and no vault set.
void Chain(base::ByteSpan bytes) {
  base::Result<RealmLink> link = DecodeRealmLink(bytes.first(std::min<size_t>(265, bytes.size())));
  if (link.ok()) {
    auto encoded = link->Encode();
    Check(std::equal(encoded.begin(), encoded.end(), bytes.begin()));
  }
  std::vector<RealmRecord> records;
  for (size_t at = 0; at + 329 <= bytes.size(); at += 329) {
    records.push_back({{bytes.begin() + at, bytes.begin() + at + 265},
                       {bytes.begin() + at + 265, bytes.begin() + at + 329},
                       {}});
  }
  base::Result<RealmChain> chain = VerifyRealmChain(records);
  if (chain.ok()) Check(PinOf(*chain).Extends(*chain));
  std::optional<PubKey> realm = VerifyRealmClaim(bytes, VaultID{});
  if (realm) Check(ClaimSigner(bytes).has_value());
}

// Sealed to a fixed pair, opened, sealed again and opened to the same record.
void Sealed(uint8_t kind, std::string_view text) {
  static const base::X25519Pair box = base::X25519Random();
  std::vector<uint8_t> sealed = base::SealedBoxSeal(base::Bytes(text), box.pub);
  if (kind == 0) {
    auto grant = OpenRealmGrant(sealed, box.pub, box.priv);
    if (!grant.ok()) return;
    auto again = OpenRealmGrant(*SealRealmGrant(box.pub, *grant), box.pub, box.priv);
    Check(again.ok() && *again == *grant);
  } else if (kind == 1) {
    auto delivery = OpenRealmDelivery(sealed, box.pub, box.priv);
    if (!delivery.ok()) return;
    auto again = OpenRealmDelivery(*SealRealmDelivery(box.pub, *delivery), box.pub, box.priv);
    Check(again.ok() && *again == *delivery);
  } else {
    auto env = OpenOwnerEnvelope(sealed, box.pub, box.priv);
    if (!env.ok()) return;
    auto again =
        OpenOwnerEnvelope(*SealOwnerEnvelope(box.pub, env->Realm(), env->hub), box.pub, box.priv);
    // Generation 0 carries its own seed as the root, whatever the text said.
    Check(again.ok() && again->gen == env->gen && again->seed == env->seed &&
          again->hub == env->hub && (env->gen == 0 || again->root == env->root));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  base::ByteSpan bytes(data + 1, size - 1);
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      Document(text);
      break;
    case 1:
      Owners(text);
      break;
    case 2:
      Record(text);
      break;
    case 3:
      Chain(bytes);
      break;
    default:
      Sealed(uint8_t(data[0] % 7 - 4), text);
      break;
  }
  return 0;
}
