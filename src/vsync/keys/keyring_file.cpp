/*
 * Converts keyring records to the text of keyring.json and back. The writing and reading halves
 * mirror each other field by field, so a key name changed in one must change in the other. Reading
 * stops at the first bad field, and ParseKeyring puts the file's name in front of that error.
 * KeyringCarriesLabels looks at the raw JSON instead, because the parsed record has no place for
 * labels.
 */
#include "vsync/keys/keyring_file.h"

#include "base/json_fields.h"

namespace tavry::vsync {
namespace {

using base::jsonfields::Json;

void WriteWraps(base::JsonWriter& w, std::string_view key, const std::vector<DeviceWrap>& wraps) {
  w.Key(key).BeginArray();
  for (const DeviceWrap& wrap : wraps) {
    w.BeginObject();
    base::jsonfields::ByteArray(w, "deviceId", wrap.device_id);
    base::jsonfields::ByteArray(w, "pub", wrap.pub);
    // A wrap without sealed bytes is written as null, not left out; ReadBase64OrNull is its
    // counterpart in ReadWraps.
    base::jsonfields::Base64OrNull(w, "sealed", wrap.sealed);
    w.EndObject();
  }
  w.EndArray();
}

void WriteRecovery(base::JsonWriter& w, const RecoveryWrap& r) {
  w.Key("recovery").BeginObject();
  base::jsonfields::ByteArray(w, "salt", r.salt);
  w.Key("params").BeginObject();
  w.Field("t", r.params.time_cost).Field("m", r.params.memory_kib);
  w.Field("p", r.params.threads).Field("keyLen", r.params.key_len);
  w.EndObject();
  w.Key("nonce").Bytes(r.nonce);
  w.Key("sealed").Bytes(r.sealed);
  w.EndObject();
}

base::Result<std::vector<DeviceWrap>> ReadWraps(const Json& obj, const char* key) {
  std::vector<DeviceWrap> wraps;
  auto it = obj.find(key);
  // A missing or null list reads as empty, which lets MarshalKeyring leave out an empty
  // "retiring". Another type, such as {}, is an error.
  if (it == obj.end() || it->is_null()) return wraps;
  if (!it->is_array()) return base::Error::New(std::string("\"") + key + "\" is not a list");
  for (const Json& w : *it) {
    DeviceWrap wrap;
    // One bad entry fails the whole list, so no device is dropped silently.
    TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(w, "deviceId", wrap.device_id));
    TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(w, "pub", wrap.pub));
    TAVRY_ASSIGN_OR_RETURN(wrap.sealed, base::jsonfields::ReadBase64OrNull(w, "sealed"));
    wraps.push_back(std::move(wrap));
  }
  return wraps;
}

base::Result<std::optional<RecoveryWrap>> ReadRecovery(const Json& obj) {
  auto it = obj.find("recovery");
  if (it == obj.end() || it->is_null()) return std::optional<RecoveryWrap>();
  const Json& o = *it;
  if (!o.is_object()) return base::Error::New("\"recovery\" is not an object");
  RecoveryWrap r;
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "salt", r.salt));
  // The lookup is guarded because operator[] on a const JSON object requires the key to exist.
  Json params = o.contains("params") ? o["params"] : Json::object();
  // Each limit is the largest value of the field it ends up in, so the narrowing casts below lose
  // nothing; threads has only 8 bits.
  TAVRY_ASSIGN_OR_RETURN(uint64_t t, base::jsonfields::ReadUint(params, "t", UINT32_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t m, base::jsonfields::ReadUint(params, "m", UINT32_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t p, base::jsonfields::ReadUint(params, "p", UINT8_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t len, base::jsonfields::ReadUint(params, "keyLen", UINT32_MAX));
  r.params = {uint32_t(t), uint32_t(m), uint8_t(p), uint32_t(len)};
  TAVRY_ASSIGN_OR_RETURN(r.nonce, base::jsonfields::ReadBase64(o, "nonce"));
  TAVRY_ASSIGN_OR_RETURN(r.sealed, base::jsonfields::ReadBase64(o, "sealed"));
  return std::optional(std::move(r));
}

}  // namespace

KeyringFile KeyringFile::Shareable() const {
  KeyringFile copy = *this;
  // Once false, the marker is also left out of the JSON, as FieldUnlessEmpty skips it.
  copy.store_resealed = false;
  return copy;
}

// Version, vault id and "devices" are written even when empty; the other fields appear only when
// they hold something. An empty ring thus still shows "devices": [].
std::string MarshalKeyring(const KeyringFile& f) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("version", f.version);
  base::jsonfields::ByteArray(w, "vaultId", f.vault_id);
  WriteWraps(w, "devices", f.devices);
  if (f.recovery) WriteRecovery(w, *f.recovery);
  w.FieldUnlessEmpty("homeOnly", f.home_only);
  w.FieldUnlessEmpty("homeGen", f.home_gen);
  w.FieldUnlessEmpty("bucketsBound", f.buckets_bound);
  w.FieldUnlessEmpty("bucketAdminFrom", f.bucket_admin_from);
  w.FieldUnlessEmpty("limitedTo", f.limited_to);
  if (!f.realm_claim.empty()) w.Key("realmClaim").Bytes(f.realm_claim);
  w.FieldUnlessEmpty("keyGen", f.key_gen);
  if (!f.retiring.empty()) WriteWraps(w, "retiring", f.retiring);
  w.FieldUnlessEmpty("storeResealed", f.store_resealed);
  w.EndObject();
  return w.Finish().value();  // only non-finite numbers fail, and there are none
}

namespace {

base::Result<KeyringFile> ReadKeyring(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(bytes));
  KeyringFile f;
  TAVRY_ASSIGN_OR_RETURN(f.version, base::jsonfields::ReadInt(o, "version"));
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "vaultId", f.vault_id));
  TAVRY_ASSIGN_OR_RETURN(f.devices, ReadWraps(o, "devices"));
  TAVRY_ASSIGN_OR_RETURN(f.recovery, ReadRecovery(o));
  TAVRY_ASSIGN_OR_RETURN(f.home_only, base::jsonfields::ReadBool(o, "homeOnly"));
  // The limit makes 65536 an error; without it the cast below would turn it into 0.
  TAVRY_ASSIGN_OR_RETURN(uint64_t home_gen, base::jsonfields::ReadUint(o, "homeGen", UINT16_MAX));
  f.home_gen = uint16_t(home_gen);
  TAVRY_ASSIGN_OR_RETURN(f.buckets_bound, base::jsonfields::ReadBool(o, "bucketsBound"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t admin_from,
                         base::jsonfields::ReadUint(o, "bucketAdminFrom", UINT16_MAX));
  f.bucket_admin_from = uint16_t(admin_from);
  TAVRY_ASSIGN_OR_RETURN(f.limited_to, base::jsonfields::ReadString(o, "limitedTo"));
  TAVRY_ASSIGN_OR_RETURN(f.realm_claim, base::jsonfields::ReadBase64(o, "realmClaim"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t key_gen, base::jsonfields::ReadUint(o, "keyGen", UINT16_MAX));
  f.key_gen = uint16_t(key_gen);
  TAVRY_ASSIGN_OR_RETURN(f.retiring, ReadWraps(o, "retiring"));
  TAVRY_ASSIGN_OR_RETURN(f.store_resealed, base::jsonfields::ReadBool(o, "storeResealed"));
  return f;
}

}  // namespace

base::Result<KeyringFile> ParseKeyring(std::string_view bytes) {
  return base::Prefixed("vsync: reading keyring.json: ", ReadKeyring(bytes));
}

bool KeyringCarriesLabels(std::string_view bytes) {
  // With exceptions switched off, bad input gives a discarded value, which the next line turns
  // into false.
  Json o = Json::parse(bytes, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return false;
  // Two flags are needed because a malformed wrap overrules a label found in another one:
  // [{"name": "laptop"}, 3] sets carries, but 3 clears decodes, so the answer is false.
  bool decodes = true, carries = false;
  for (const char* list : {"devices", "retiring"}) {
    auto it = o.find(list);
    if (it == o.end() || it->is_null()) continue;
    if (!it->is_array()) return false;
    for (const Json& w : *it) {
      if (!w.is_object()) {
        decodes = false;
        continue;
      }
      for (const char* key : {"name", "platform"}) {
        auto v = w.find(key);
        if (v == w.end() || v->is_null()) continue;
        // A label of another type, such as {"name": 3}, counts as undecodable and not as a label.
        if (!v->is_string()) {
          decodes = false;
        } else if (!v->get_ref<const std::string&>().empty()) {
          carries = true;
        }
      }
    }
  }
  return decodes && carries;
}

}  // namespace tavry::vsync
