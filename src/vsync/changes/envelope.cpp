/*
 * Writes and reads the byte layout of a change envelope, and builds the separate message its
 * signature covers. Encoder and message builder share the helper that lays out device, user and
 * heads, and both take provenance from the same JSON writer. The decoder returns views for
 * signature and change but copies the attribution, from which a verifier rebuilds the message. A
 * signature therefore holds only if decoding gives back exactly the attribution that was signed.
 */
#include "vsync/changes/envelope.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kBindingLabel = "tavry/change/v1";
// 1 + 1 + 1 + 16 + 16 + 1 = 36, so the head count sits at offset 35 and the heads start at 36.
constexpr size_t kFixedPart = 36;  // "V", version, attested, device, user, head count

void Append(std::vector<uint8_t>& out, base::ByteSpan bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The device, user, head count and heads, shared by envelope and binding.
void AppendWho(std::vector<uint8_t>& out, const Attribution& a) {
  // The count keeps only the low eight bits of the size, so the caller must have cut the manifest
  // to 255 heads: 256 would be written as 0.
  Append(out, a.device);
  Append(out, a.user);
  out.push_back(uint8_t(a.manifest.size()));
  for (const Hash32& head : a.manifest) Append(out, head);
}

base::Result<Provenance> ParseProvenance(base::ByteSpan json) {
  // With exceptions turned off, bad JSON comes back as a discarded value instead of a throw.
  auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return ErrMalformedEnvelope;
  Provenance prov;
  for (auto [key, field] : {std::pair{"c", &prov.client}, std::pair{"r", &prov.run},
                            std::pair{"p", &prov.proposal}, std::pair{"v", &prov.reverts}}) {
    auto it = doc.find(key);
    // A missing or null key leaves its field empty, and unknown keys are ignored; a value of
    // another type is an error.
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return ErrMalformedEnvelope;
    *field = it->get<std::string>();
  }
  // Refuses {} and {"c":""} alike: a version 3 envelope must not decode to an empty provenance,
  // for which the signed message has no "P" section.
  if (prov.IsZero()) return ErrMalformedEnvelope;
  return prov;
}

}  // namespace

std::string ProvenanceJson(const Provenance& prov) {
  base::JsonWriter w;
  w.BeginObject();
  w.FieldUnlessEmpty("c", prov.client);
  w.FieldUnlessEmpty("r", prov.run);
  w.FieldUnlessEmpty("p", prov.proposal);
  w.FieldUnlessEmpty("v", prov.reverts);
  w.EndObject();
  return w.Finish().value();
}

Provenance NormalizedProvenance(const Provenance& prov) {
  if (prov.IsZero()) return prov;
  // A round trip through the writer and parser used for real envelopes; if the parse fails, the
  // input is returned unchanged.
  auto parsed = ParseProvenance(base::Bytes(ProvenanceJson(prov)));
  return parsed.ok() ? *parsed : prov;
}

std::vector<uint8_t> EncodeEnvelope(const Signature& signature, base::ByteSpan change,
                                    const Attribution& a) {
  bool with_prov = !a.prov.IsZero();
  std::string prov = with_prov ? ProvenanceJson(a.prov) : std::string();
  std::vector<uint8_t> out;
  out.reserve(kFixedPart + 32 * a.manifest.size() + 2 + prov.size() + kSignatureSize +
              change.size());
  out.push_back('V');
  out.push_back(with_prov ? 3 : 2);
  out.push_back(a.attested ? 1 : 0);
  AppendWho(out, a);
  if (with_prov) {
    Append(out, base::BigEndian16(uint16_t(prov.size())));
    Append(out, base::Bytes(prov));
  }
  Append(out, signature);
  Append(out, change);
  return out;
}

base::Result<DecodedEnvelope> DecodeEnvelope(base::ByteSpan p) {
  // The size test comes first so that the fixed offsets up to p[35] can be read below.
  if (p.size() < kFixedPart || p[0] != 'V') return ErrNoSignature;
  if (p[1] != 2 && p[1] != 3) return ErrUnrecognizedChunk;
  DecodedEnvelope out;
  Attribution& a = out.attribution;
  a.attested = (p[2] & 1) != 0;
  std::copy_n(p.begin() + 3, 16, a.device.begin());
  std::copy_n(p.begin() + 19, 16, a.user.begin());
  size_t n = p[35];
  size_t heads_end = kFixedPart + 32 * n;  // n < 256: no overflow
  // Checked before the manifest is sized or copied. With two heads, heads_end is 100 and the
  // payload needs at least 164 bytes.
  if (p.size() < heads_end + kSignatureSize) return ErrMalformedEnvelope;
  a.manifest.resize(n);
  for (size_t i = 0; i < n; ++i) {
    std::copy_n(p.begin() + kFixedPart + 32 * i, 32, a.manifest[i].begin());
  }
  size_t at = heads_end;
  if (p[1] == 3) {
    if (p.size() < at + 2) return ErrMalformedEnvelope;
    // Big-endian: bytes 04 00 give 1024, which is accepted, and 04 01 give 1025, which is refused.
    size_t len = size_t(p[at]) << 8 | p[at + 1];
    if (len < 1 || len > kMaxProvenanceJson) return ErrMalformedEnvelope;
    // The earlier size check left out the provenance. With two heads and 9 bytes of JSON the
    // minimum is 100 + 2 + 9 + 64 = 175.
    if (p.size() < at + 2 + len + kSignatureSize) return ErrMalformedEnvelope;
    TAVRY_ASSIGN_OR_RETURN(a.prov, ParseProvenance(p.subspan(at + 2, len)));
    at += 2 + len;
  }
  out.signature = p.subspan(at, kSignatureSize);
  // The change has no length field: it is whatever follows the signature, possibly nothing.
  out.change = p.subspan(at + kSignatureSize);
  return out;
}

std::vector<uint8_t> EnvelopeMessage(const ChunkKey& key, const Attribution& a) {
  std::vector<uint8_t> out;
  Append(out, base::Bytes(kBindingLabel));
  Append(out, key.note);
  Append(out, key.hash);
  out.push_back(a.attested ? 1 : 0);
  AppendWho(out, a);
  if (!a.prov.IsZero()) {
    // The JSON is written anew from the decoded fields, not taken from the received bytes, so
    // signer and verifier must hold identical field values.
    std::string prov = ProvenanceJson(a.prov);
    out.push_back('P');
    Append(out, base::BigEndian16(uint16_t(prov.size())));
    Append(out, base::Bytes(prov));
  }
  return out;
}

bool VerifyChangeSignature(base::ByteSpan public_key, base::ByteSpan signature, const ChunkKey& key,
                           const Attribution& attribution) {
  if (public_key.size() != 32) return false;
  return base::Ed25519Verify(public_key, EnvelopeMessage(key, attribution), signature);
}

}  // namespace tavry::vsync
