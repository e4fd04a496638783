/*
 * Converts a KeyringFile to indented JSON and back, and inspects raw keyring text for device
 * labels. Optional members are written only when they differ from their zero value, and the
 * readers turn a missing member into that same value, so the two directions agree. Device wraps
 * pass through WrapsJson and ReadWraps for both the active and the retiring list; the recovery
 * wrap has its own pair of helpers. A member added to MarshalKeyring needs its counterpart in
 * ParseKeyring, or it is lost when the file is next rewritten.
 */
#include "vsync/keyring_file.h"

#include "vsync/key_json.h"

namespace tavry::vsync {
namespace {

using keyjson::Json;

// An empty list becomes [] rather than null. Just these three members are written, so other
// members found in a parsed wrap, such as a "name", do not survive a rewrite.
Json WrapsJson(const std::vector<DeviceWrap>& wraps) {
  Json arr = Json::array();
  for (const DeviceWrap& w : wraps) {
    Json o;
    o["deviceId"] = keyjson::ByteArray(w.DeviceID);
    o["pub"] = keyjson::ByteArray(w.Pub);
    o["sealed"] = keyjson::Base64OrNull(w.Sealed);
    arr.push_back(std::move(o));
  }
  return arr;
}

// The salt is written as an array of integers, while the nonce and sealed bytes are Base64;
// ReadRecovery must read each in the same form.
Json RecoveryJson(const RecoveryWrap& r) {
  Json params;
  params["t"] = r.Params.TimeCost;
  params["m"] = r.Params.MemoryKiB;
  params["p"] = r.Params.Threads;
  params["keyLen"] = r.Params.KeyLen;
  Json o;
  o["salt"] = keyjson::ByteArray(r.Salt);
  o["params"] = std::move(params);
  o["nonce"] = base::Base64(r.Nonce);
  o["sealed"] = base::Base64(r.Sealed);
  return o;
}

// A missing or null list reads as empty, but a member of another type is an error. One bad entry
// fails the whole list, so a caller never gets part of it.
base::Result<std::vector<DeviceWrap>> ReadWraps(const Json& obj, const char* key) {
  std::vector<DeviceWrap> wraps;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return wraps;
  if (!it->is_array()) return base::Error::New(std::string("vsync: \"") + key + "\" is not a list");
  for (const Json& w : *it) {
    DeviceWrap wrap;
    TAVRY_RETURN_IF_ERROR(keyjson::ReadArray(w, "deviceId", wrap.DeviceID));
    TAVRY_RETURN_IF_ERROR(keyjson::ReadArray(w, "pub", wrap.Pub));
    // Null stays an absent value here, distinct from a wrap with sealed bytes.
    TAVRY_ASSIGN_OR_RETURN(wrap.Sealed, keyjson::ReadBase64OrNull(w, "sealed"));
    wraps.push_back(std::move(wrap));
  }
  return wraps;
}

// No recovery wrap is a valid state and gives an empty optional inside a successful result; an
// error means the member is there but malformed.
base::Result<std::optional<RecoveryWrap>> ReadRecovery(const Json& obj) {
  auto it = obj.find("recovery");
  if (it == obj.end() || it->is_null()) return std::optional<RecoveryWrap>();
  const Json& o = *it;
  if (!o.is_object()) return base::Error::New("vsync: \"recovery\" is not an object");
  RecoveryWrap r;
  TAVRY_RETURN_IF_ERROR(keyjson::ReadArray(o, "salt", r.Salt));
  // The contains() test has to come first: operator[] on a const Json with a missing key is
  // undefined. Without "params", the empty object makes the four numbers below read as 0.
  Json params = o.contains("params") ? o["params"] : Json::object();
  TAVRY_ASSIGN_OR_RETURN(uint64_t t, keyjson::ReadUint(params, "t", UINT32_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t m, keyjson::ReadUint(params, "m", UINT32_MAX));
  // The limits match the casts below. Without this one, a "p" of 300 would silently become 44.
  TAVRY_ASSIGN_OR_RETURN(uint64_t p, keyjson::ReadUint(params, "p", UINT8_MAX));
  TAVRY_ASSIGN_OR_RETURN(uint64_t len, keyjson::ReadUint(params, "keyLen", UINT32_MAX));
  r.Params = {uint32_t(t), uint32_t(m), uint8_t(p), uint32_t(len)};
  TAVRY_ASSIGN_OR_RETURN(r.Nonce, keyjson::ReadBase64(o, "nonce"));
  TAVRY_ASSIGN_OR_RETURN(r.Sealed, keyjson::ReadBase64(o, "sealed"));
  return std::optional(std::move(r));
}

}  // namespace

// Since MarshalKeyring omits a false flag, the text made from this copy has no "storeResealed"
// member at all. The original is left as it was.
KeyringFile KeyringFile::Shareable() const {
  KeyringFile copy = *this;
  copy.StoreResealed = false;
  return copy;
}

// Json is an ordered type, so members appear in the file in the order they are assigned here.
std::string MarshalKeyring(const KeyringFile& f) {
  Json o;
  o["version"] = f.Version;
  o["vaultId"] = keyjson::ByteArray(f.VaultID);
  o["devices"] = WrapsJson(f.Devices);
  if (f.Recovery) o["recovery"] = RecoveryJson(*f.Recovery);
  if (f.HomeOnly) o["homeOnly"] = true;
  if (f.HomeGen != 0) o["homeGen"] = f.HomeGen;
  if (f.BucketsBound) o["bucketsBound"] = true;
  if (f.BucketAdminFrom != 0) o["bucketAdminFrom"] = f.BucketAdminFrom;
  if (!f.LimitedTo.empty()) o["limitedTo"] = f.LimitedTo;
  if (!f.RealmClaim.empty()) o["realmClaim"] = base::Base64(f.RealmClaim);
  if (f.KeyGen != 0) o["keyGen"] = f.KeyGen;
  if (!f.Retiring.empty()) o["retiring"] = WrapsJson(f.Retiring);
  if (f.StoreResealed) o["storeResealed"] = true;
  return keyjson::Indented(o);
}

// The first member that fails ends the parse with its error, and no partly filled KeyringFile is
// returned.
base::Result<KeyringFile> ParseKeyring(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(Json o, keyjson::Parse(bytes, "keyring.json"));
  KeyringFile f;
  TAVRY_ASSIGN_OR_RETURN(f.Version, keyjson::ReadInt(o, "version"));
  TAVRY_RETURN_IF_ERROR(keyjson::ReadArray(o, "vaultId", f.VaultID));
  TAVRY_ASSIGN_OR_RETURN(f.Devices, ReadWraps(o, "devices"));
  TAVRY_ASSIGN_OR_RETURN(f.Recovery, ReadRecovery(o));
  TAVRY_ASSIGN_OR_RETURN(f.HomeOnly, keyjson::ReadBool(o, "homeOnly"));
  // Read wide and range-checked before narrowing: 70000 is refused instead of turning into
  // generation 4464. The other generation numbers below follow the same pattern.
  TAVRY_ASSIGN_OR_RETURN(uint64_t home_gen, keyjson::ReadUint(o, "homeGen", UINT16_MAX));
  f.HomeGen = uint16_t(home_gen);
  TAVRY_ASSIGN_OR_RETURN(f.BucketsBound, keyjson::ReadBool(o, "bucketsBound"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t admin_from, keyjson::ReadUint(o, "bucketAdminFrom", UINT16_MAX));
  f.BucketAdminFrom = uint16_t(admin_from);
  TAVRY_ASSIGN_OR_RETURN(f.LimitedTo, keyjson::ReadString(o, "limitedTo"));
  TAVRY_ASSIGN_OR_RETURN(f.RealmClaim, keyjson::ReadBase64(o, "realmClaim"));
  TAVRY_ASSIGN_OR_RETURN(uint64_t key_gen, keyjson::ReadUint(o, "keyGen", UINT16_MAX));
  f.KeyGen = uint16_t(key_gen);
  TAVRY_ASSIGN_OR_RETURN(f.Retiring, ReadWraps(o, "retiring"));
  TAVRY_ASSIGN_OR_RETURN(f.StoreResealed, keyjson::ReadBool(o, "storeResealed"));
  return f;
}

// Works on the raw text because the parsed KeyringFile does not keep "name" or "platform". Answers
// true only if some label is a non-empty string and no entry or label has the wrong type.
bool KeyringCarriesLabels(std::string_view bytes) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  Json o = Json::parse(bytes, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return false;
  // Kept apart so that the scan goes on after a label is found: a first device named "a" and a
  // second whose name is the number 5 give false.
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
