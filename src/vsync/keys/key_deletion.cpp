/*
 * Signs and checks vault deletion notices, and the certificates by which an admin key lets another
 * key sign them. SignDeletion and VerifyDeletion both rebuild the signed bytes through
 * DeletionData, and the bucket is supplied by the caller rather than stored in the notice. A
 * signer other than the admin key must pass VerifyDestroyCert before its signature counts.
 */
#include "vsync/keys/key_deletion.h"

#include "base/json_fields.h"

namespace tavry::vsync {
namespace {

// A separate purpose for each kind of proof keeps a delegate certificate from passing as a notice
// signature, or the reverse.
constexpr std::string_view kDeletedPurpose = "tavry/vault-deleted/v1";
constexpr std::string_view kDelegatePurpose = "tavry/destroy-delegate/v1";

// Layout: 32 bucket bytes, the time as 8 big-endian bytes, then 1 or 0 for `files`. Changing it
// invalidates the notices already signed.
std::array<uint8_t, 41> DeletionData(const Hash32& bucket, int64_t at, bool files) {
  std::array<uint8_t, 41> data;
  std::copy(bucket.begin(), bucket.end(), data.begin());
  auto t = base::BigEndian64(uint64_t(at));
  std::copy(t.begin(), t.end(), data.begin() + 32);
  data[40] = files ? 1 : 0;
  return data;
}

base::Result<DeletionNotice> Decode(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(base::jsonfields::Json o, base::jsonfields::Parse(text));
  DeletionNotice n;
  TAVRY_ASSIGN_OR_RETURN(n.at, base::jsonfields::ReadInt(o, "at"));
  TAVRY_ASSIGN_OR_RETURN(n.files, base::jsonfields::ReadBool(o, "files"));
  TAVRY_ASSIGN_OR_RETURN(n.signer, base::jsonfields::ReadBase64(o, "signer"));
  TAVRY_ASSIGN_OR_RETURN(n.cert, base::jsonfields::ReadBase64(o, "cert"));
  TAVRY_ASSIGN_OR_RETURN(n.sig, base::jsonfields::ReadBase64(o, "sig"));
  return n;
}

}  // namespace

std::string SignDeletion(const RendezvousKey& signer, int64_t at, bool files, const Hash32& bucket,
                         base::ByteSpan cert) {
  auto sig = signer.Prove(kDeletedPurpose, DeletionData(bucket, at, files));
  base::JsonWriter w;
  w.BeginObject();
  w.Field("at", at);
  // A false flag is left out of the JSON but is still signed, as byte 40 = 0.
  w.FieldUnlessEmpty("files", files);
  w.Key("signer").Bytes(signer.pub);
  if (!cert.empty()) w.Key("cert").Bytes(cert);
  w.Key("sig").Bytes(sig);
  w.EndObject();
  return w.Finish().value();  // only non-finite numbers fail, and there are none
}

std::vector<uint8_t> CertifyDestroy(const RendezvousKey& admin, base::ByteSpan delegate,
                                    const Hash32& bucket) {
  const auto proof = admin.Prove(kDelegatePurpose, base::Concat({bucket, delegate}));
  return {proof.begin(), proof.end()};
}

bool VerifyDestroyCert(base::ByteSpan admin_pub, base::ByteSpan delegate, base::ByteSpan cert,
                       const Hash32& bucket) {
  if (cert.empty()) return false;
  return VerifyProofWith(admin_pub, kDelegatePurpose, base::Concat({bucket, delegate}), cert).ok();
}

base::Result<DeletionNotice> VerifyDeletion(std::string_view notice, base::ByteSpan admin_pub,
                                            const Hash32& bucket) {
  // One error for each kind of refusal, so the caller cannot tell which check failed.
  const base::Error refused = base::Error::New("vsync: the deletion notice does not verify");
  if (notice.empty() || notice.size() > kMaxNoticeSize) return refused;
  auto n = Decode(notice);
  if (!n.ok()) return refused;
  // The length check must precede the comparison below, which reads as many signer bytes as the
  // admin key has.
  if (admin_pub.size() != 32 || n->signer.size() != 32 || n->at <= 0) return refused;
  bool is_admin = std::equal(admin_pub.begin(), admin_pub.end(), n->signer.begin());
  if (!is_admin && !VerifyDestroyCert(admin_pub, n->signer, n->cert, bucket)) return refused;
  if (!VerifyProofWith(n->signer, kDeletedPurpose, DeletionData(bucket, n->at, n->files), n->sig)
           .ok()) {
    return refused;
  }
  return std::move(*n);
}

// The first step depends on the managers key alone and the second mixes in the bucket, so each
// bucket gets its own key pair, which can be derived again whenever needed.
RendezvousKey ManagersDestroyKey(const base::Key32& managers_key, const Hash32& bucket) {
  base::Key32 realm =
      base::HmacSha256(managers_key, {base::Bytes("tavry/realm/managers-destroy/v1")});
  return DeriveRendezvousKey(base::HmacSha256(realm, {bucket}));
}

}  // namespace tavry::vsync
