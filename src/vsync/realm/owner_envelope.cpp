/*
 * Writes and reads the two JSON records sealed to owners. Sealing derives the names and root seed
 * from the realm, writes the fields in a fixed order and seals the text to a box key. Opening
 * reverses this and reports every failure, from a wrong key to a bad field, as one error per
 * record kind. An opened envelope proves nothing about its sender, so MatchesLink must pass before
 * its realm is used.
 */
#include "vsync/realm/owner_envelope.h"

#include <optional>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "vsync/realm/internal/json_read.h"
#include "vsync/realm/internal/realm_internal.h"
#include "vsync/realm/internal/sealed_json.h"

namespace tavry::vsync {
namespace {

using base::jsonfields::ByteArray;

// Absent or null names are accepted and leave `names` as it was; another type, or a member that
// does not read, fails the whole envelope.
bool ReadNames(const internal::Json& obj, RealmNames& names) {
  auto it = obj.find("names");
  if (it == obj.end() || it->is_null()) return true;
  return it->is_object() && internal::ReadField(*it, "realm", names.realm) &&
         internal::ReadField(*it, "list", names.list);
}

}  // namespace

Realm OwnerEnvelope::Realm() const {
  vsync::Realm realm;
  realm.seed = seed;
  realm.gen = gen;
  realm.names = names;
  realm.root = root;
  return realm;
}

// Rebuilds the realm from the envelope and compares derived public keys, so a seed that differs
// from the link's fails even when the names are copied correctly. After generation 0 the names
// come from the envelope itself, which is why they are compared too.
bool OwnerEnvelope::MatchesLink(const RealmLink& link) const {
  vsync::Realm realm = Realm();
  RealmNames own = internal::NamesOf(realm);
  // Whoever holds this generation's seed can seal an envelope of it; a root seed that does not
  // rebuild the organisation key would leave the owner unable to certify any later generation.
  std::optional<vsync::Realm> root = internal::RootGeneration(realm);
  // Generation 0's signing key is the organisation key, so deriving it from the root seed tests
  // that seed. An envelope without a root skips this check and can still match.
  if (root && root->SignPub() != own.realm) return false;
  return link.gen == gen && link.realm == own.realm && link.list == own.list &&
         link.sign == realm.SignPub() && link.tag == realm.TagKey().pub &&
         link.owners == realm.OwnersBoxKey().pub;
}

base::Result<std::vector<uint8_t>> SealOwnerEnvelope(const PubKey& owner_box, const Realm& realm,
                                                     std::string_view hub) {
  RealmNames names = internal::NamesOf(realm);
  std::optional<Realm> root = internal::RootGeneration(realm);
  // At generation 0 RootGeneration returns the realm itself, so "root" repeats "seed".
  base::Key32 root_seed = root ? root->seed : base::Key32();
  base::JsonWriter w;
  w.Reserve(internal::kSealedJsonRoom);
  w.BeginObject().Field("kind", kOwnerEnvelopeKind).Field("gen", realm.gen);
  ByteArray(w, "seed", realm.seed);
  w.Key("names").BeginObject();
  ByteArray(w, "realm", names.realm);
  ByteArray(w, "list", names.list);
  w.EndObject();
  ByteArray(w, "root", root_seed);
  w.FieldUnlessEmpty("hub", hub).EndObject();
  return internal::SealJson(w, owner_box);
}

base::Result<OwnerEnvelope> OpenOwnerEnvelope(base::ByteSpan sealed, const PubKey& box_pub,
                                              const base::Key32& box_priv) {
  std::optional<internal::Json> obj = internal::OpenJson(sealed, box_pub, box_priv.span());
  OwnerEnvelope env;
  // `kind` is checked before the other fields, so a record of another kind is refused even if its
  // remaining fields would read.
  if (!obj || !internal::ReadField(*obj, "kind", env.kind) || env.kind != kOwnerEnvelopeKind ||
      !internal::ReadField(*obj, "gen", env.gen) || !internal::ReadField(*obj, "seed", env.seed) ||
      !ReadNames(*obj, env.names) || !internal::ReadField(*obj, "root", env.root) ||
      !internal::ReadField(*obj, "hub", env.hub)) {
    return ErrNotOwnerEnvelope;
  }
  return env;
}

base::Result<std::vector<uint8_t>> SealVaultMaster(const PubKey& owners_box, const VaultID& vault,
                                                   uint16_t epoch, const base::Key32& master) {
  base::JsonWriter w;
  w.Reserve(internal::kSealedJsonRoom);
  w.BeginObject().Field("kind", kVaultMasterKind);
  ByteArray(w, "vault", vault);
  w.Field("epoch", epoch);
  ByteArray(w, "master", master);
  w.EndObject();
  return internal::SealJson(w, owners_box);
}

base::Result<VaultMaster> OpenVaultMaster(const Realm& realm, base::ByteSpan sealed,
                                          const VaultID& vault) {
  // The box pair depends on the realm's generation, so the caller must pass the generation whose
  // owners' box the record was sealed to.
  base::X25519Pair box = realm.OwnersBoxKey();
  std::optional<internal::Json> obj = internal::OpenJson(sealed, box.pub, box.priv.span());
  std::string kind;
  VaultID sealed_for{};
  VaultMaster out;
  // The vault id inside the box must equal the requested one; otherwise a master sealed for one
  // vault could be taken for another's.
  if (!obj || !internal::ReadField(*obj, "kind", kind) || kind != kVaultMasterKind ||
      !internal::ReadField(*obj, "vault", sealed_for) || sealed_for != vault ||
      !internal::ReadField(*obj, "epoch", out.epoch) ||
      !internal::ReadField(*obj, "master", out.master)) {
    return ErrNotVaultMaster;
  }
  return out;
}

}  // namespace tavry::vsync
