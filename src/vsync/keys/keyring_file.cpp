#include "vsync/keys/keyring_file.h"

#include "base/json_fields.h"

namespace tavry::vsync {
namespace {

using base::jsonfields::Json;

void WriteWraps(base::JsonWriter& w, std::string_view key, const std::vector<DeviceWrap>& wraps) {
  w.Key(key).BeginArray();
  for (const DeviceWrap& wrap : wraps) {
    w.BeginObject();
    base::jsonfields::ByteArray(w, "deviceId", wrap.DeviceID);
    base::jsonfields::ByteArray(w, "pub", wrap.Pub);
    base::jsonfields::Base64OrNull(w, "sealed", wrap.Sealed);
    w.EndObject();
  }
  w.EndArray();
}

void WriteRecovery(base::JsonWriter& w, const RecoveryWrap& r) {
  w.Key("recovery").BeginObject();
  base::jsonfields::ByteArray(w, "salt", r.Salt);
  w.Key("params").BeginObject();
  w.Field("t", r.Params.TimeCost).Field("m", r.Params.MemoryKiB);
  w.Field("p", r.Params.Threads).Field("keyLen", r.Params.KeyLen);
  w.EndObject();
  w.Key("nonce").Bytes(r.Nonce);
  w.Key("sealed").Bytes(r.Sealed);
  w.EndObject();
}

base::Result<std::vector<DeviceWrap>> ReadWraps(const Json& obj, const char* key) {
  std::vector<DeviceWrap> wraps;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return wraps;
  if (!it->is_array()) return base::Error::New(std::string("\"") + key + "\" is not a list");
  for (const Json& w : *it) {
    DeviceWrap wrap;
    TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(w, "deviceId", wrap.DeviceID));
    TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(w, "pub", wrap.Pub));
    TAVRY_ASSIGN_OR_RETURN(wrap.Sealed, base::jsonfields::ReadBase64OrNull(w, "sealed"));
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
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "salt", r.Salt));
  Json params = o.contains("params") ? o["params"] : Json::object();
  TAVRY_ASSIGN_OR_RETURN(uint64_t t, base::jsonfields::ReadUint(params, "t", UINT32_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t m, base::jsonfields::ReadUint(params, "m", UINT32_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t p, base::jsonfields::ReadUint(params, "p", UINT8_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t len, base::jsonfields::ReadUint(params, "keyLen", UINT32_MAX));
  r.Params = {uint32_t(t), uint32_t(m), uint8_t(p), uint32_t(len)};
  TAVRY_ASSIGN_OR_RETURN(r.Nonce, base::jsonfields::ReadBase64(o, "nonce"));
  TAVRY_ASSIGN_OR_RETURN(r.Sealed, base::jsonfields::ReadBase64(o, "sealed"));
  return std::optional(std::move(r));
}

}  // namespace

KeyringFile KeyringFile::Shareable() const {
  KeyringFile copy = *this;
  copy.StoreResealed = false;
  return copy;
}

std::string MarshalKeyring(const KeyringFile& f) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("version", f.Version);
  base::jsonfields::ByteArray(w, "vaultId", f.VaultID);
  WriteWraps(w, "devices", f.Devices);
  if (f.Recovery) WriteRecovery(w, *f.Recovery);
  w.FieldUnlessEmpty("homeOnly", f.HomeOnly);
  w.FieldUnlessEmpty("homeGen", f.HomeGen);
  w.FieldUnlessEmpty("bucketsBound", f.BucketsBound);
  w.FieldUnlessEmpty("bucketAdminFrom", f.BucketAdminFrom);
  w.FieldUnlessEmpty("limitedTo", f.LimitedTo);
  if (!f.RealmClaim.empty()) w.Key("realmClaim").Bytes(f.RealmClaim);
  w.FieldUnlessEmpty("keyGen", f.KeyGen);
  if (!f.Retiring.empty()) WriteWraps(w, "retiring", f.Retiring);
  w.FieldUnlessEmpty("storeResealed", f.StoreResealed);
  w.EndObject();
  return w.Finish().value();  // only non-finite numbers fail, and there are none
}

namespace {

base::Result<KeyringFile> readKeyring(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(bytes));
  KeyringFile f;
  TAVRY_ASSIGN_OR_RETURN(f.Version, base::jsonfields::ReadInt(o, "version"));
  TAVRY_RETURN_IF_ERROR(base::jsonfields::ReadArray(o, "vaultId", f.VaultID));
  TAVRY_ASSIGN_OR_RETURN(f.Devices, ReadWraps(o, "devices"));
  TAVRY_ASSIGN_OR_RETURN(f.Recovery, ReadRecovery(o));
  TAVRY_ASSIGN_OR_RETURN(f.HomeOnly, base::jsonfields::ReadBool(o, "homeOnly"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t home_gen, base::jsonfields::ReadUint(o, "homeGen", UINT16_MAX));
  f.HomeGen = uint16_t(home_gen);
  TAVRY_ASSIGN_OR_RETURN(f.BucketsBound, base::jsonfields::ReadBool(o, "bucketsBound"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t admin_from,
                         base::jsonfields::ReadUint(o, "bucketAdminFrom", UINT16_MAX));
  f.BucketAdminFrom = uint16_t(admin_from);
  TAVRY_ASSIGN_OR_RETURN(f.LimitedTo, base::jsonfields::ReadString(o, "limitedTo"));
  TAVRY_ASSIGN_OR_RETURN(f.RealmClaim, base::jsonfields::ReadBase64(o, "realmClaim"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t key_gen, base::jsonfields::ReadUint(o, "keyGen", UINT16_MAX));
  f.KeyGen = uint16_t(key_gen);
  TAVRY_ASSIGN_OR_RETURN(f.Retiring, ReadWraps(o, "retiring"));
  TAVRY_ASSIGN_OR_RETURN(f.StoreResealed, base::jsonfields::ReadBool(o, "storeResealed"));
  return f;
}

}  // namespace

base::Result<KeyringFile> ParseKeyring(std::string_view bytes) {
  return base::Prefixed("vsync: reading keyring.json: ", readKeyring(bytes));
}

bool KeyringCarriesLabels(std::string_view bytes) {
  Json o = Json::parse(bytes, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return false;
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
