/*
 * Seals grants and deliveries as JSON to a recipient's box key and opens them again. The Fields
 * overloads describe the JSON of each record, and the Seal and Open templates do the shared work,
 * leaving the public functions to supply the kind. Opening accepts a record only when its kind is
 * the expected one, which keeps the two apart although both are sealed the same way.
 */
#include "vsync/realm/realm_grant.h"

#include "vsync/realm/internal/record_json.h"
#include "vsync/realm/internal/sealed_json.h"

namespace tavry::vsync {

// The strings are the stored key names, so changing one makes already sealed grants read
// differently.
void Fields(auto& v, Either<RealmGrant> auto& r) {
  v("kind", r.kind);
  v("gen", r.gen);
  v("docKey", r.doc_key);
  v("tagPriv", r.tag_priv);
  v("managerCert", r.manager_cert);
  v("managerUntil", r.manager_until);
  v("hub", r.hub);
  v("realmPub", r.realm_pub);
  v("claimCert", r.claim_cert);
  v.Skip("realmGen", r.realm_gen);
  v.Skip("genKey", r.gen_key);
  v.Skip("genCert", r.gen_cert);
  v("claimUntil", r.claim_until);
}

void Fields(auto& v, Either<RealmDelivery> auto& r) {
  v("kind", r.kind);
  v("vault", r.vault);
  v("vaultName", r.vault_name);
  v("fragment", r.fragment);
  v("role", r.role);
  v.Skip("from", r.from);
  v("at", r.at);
}

namespace {

template <typename T>
base::Result<std::vector<uint8_t>> Seal(const PubKey& to, const T& record) {
  base::JsonWriter w;
  w.Reserve(internal::kSealedJsonRoom);
  WriteJson(w, record);
  return internal::SealJson(w, to);
}

template <typename T>
base::Result<T> Open(base::ByteSpan sealed, const PubKey& box_pub, const base::Key32& box_priv,
                     std::string_view kind) {
  std::optional<internal::Json> obj = internal::OpenJson(sealed, box_pub, box_priv.span());
  T record;
  // The order matters: `kind` is meaningful only once ReadValue has filled the record. All three
  // failures give the same error.
  if (!obj || !ReadValue(*obj, record) || record.kind != kind) return ErrNotRealmGrant;
  return record;
}

}  // namespace

base::Result<std::vector<uint8_t>> SealRealmGrant(const PubKey& to, RealmGrant grant) {
  // Overwrites whatever the caller put there; `grant` is a by-value copy, so the caller's own
  // record is untouched.
  grant.kind = kRealmGrantKind;
  return Seal(to, grant);
}

base::Result<RealmGrant> OpenRealmGrant(base::ByteSpan sealed, const PubKey& box_pub,
                                        const base::Key32& box_priv) {
  return Open<RealmGrant>(sealed, box_pub, box_priv, kRealmGrantKind);
}

base::Result<std::vector<uint8_t>> SealRealmDelivery(const PubKey& to, RealmDelivery delivery) {
  delivery.kind = kRealmDeliveryKind;
  return Seal(to, delivery);
}

base::Result<RealmDelivery> OpenRealmDelivery(base::ByteSpan sealed, const PubKey& box_pub,
                                              const base::Key32& box_priv) {
  base::Result<RealmDelivery> delivery =
      Open<RealmDelivery>(sealed, box_pub, box_priv, kRealmDeliveryKind);
  // `ok()` is tested first because a failed result has no delivery to look into; that error is
  // passed on by the return below.
  if (delivery.ok() && delivery->fragment.empty()) return ErrNotRealmGrant;
  return delivery;
}

}  // namespace tavry::vsync
