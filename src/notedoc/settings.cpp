/*
 * Reads and writes vault settings and the purge and release logs, each a map under the document's
 * root. Devices working apart may each create such a map, so reads and deletions go through every
 * copy that MapObjs lists, while a new value goes into the one copy that MapObj returns. The
 * internal writers first read the present state, put only what differs and then commit once, so a
 * call that changes nothing leaves no change behind. The public writers hand the outcome of these
 * helpers to Settle along with the document.
 */
#include "notedoc/settings.h"

#include <algorithm>
#include <functional>

#include "absl/container/flat_hash_set.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::ScalarType;
using crdt::ScalarValue;

namespace {

// The one test of whether a copy holds a setting: a failed read, an object and a null all count as
// unset. Lookup, listing and deletion share it and so agree on which keys exist.
std::optional<ScalarValue> SetIn(const Reader& r, ObjId copy, std::string_view key) {
  base::Result<crdt::ValueWithId> got = r.Get(copy, MapProp(std::string(key)));
  if (!got.ok() || got->value.is_object || got->value.scalar.IsNull()) return std::nullopt;
  return std::move(got->value.scalar);
}

std::string AsString(const std::optional<ScalarValue>& v) { return v ? std::string(v->Str()) : ""; }

bool AsBool(const std::optional<ScalarValue>& v) { return v && v->Bool(); }

// Puts the setting into the winning copy unless it already reads as `want`.
template <typename T>
base::Result<bool> PutSetting(Doc& doc, std::string_view key, const T& want,
                              T (*read)(const std::optional<ScalarValue>&), ScalarValue put) {
  // Asked before the map is made, so a setting already in place leaves no op behind.
  std::optional<ScalarValue> have = SettingValue(doc, key);
  // `have` is tested on its own because an absent value also reads as "" or false. Without that,
  // storing "" or false under an unset key would be skipped. The comparison is made on what `read`
  // returns, so a stored boolean already equals "".
  if (have && read(have) == want) return false;
  TAVRY_ASSIGN_OR_RETURN(MapObjResult settings, MapObj(doc, kRootObjId, "settings", true));
  // Readers visit the winning copy first, so the value put here hides any that other copies hold
  // under the key.
  doc.Put(settings.obj, key, std::move(put));
  doc.Commit("vault.settings", CommitTime());
  return true;
}

// Deleting from the winning copy alone would let an older value in another copy show through, so
// each copy is visited. Those without the setting are skipped, and one commit covers all
// deletions.
base::Result<bool> Unset(Doc& doc, std::string_view key) {
  bool changed = false;
  for (ObjId copy : MapObjs(doc, kRootObjId, "settings")) {
    if (!SetIn(doc, copy, key)) continue;
    TAVRY_RETURN_IF_ERROR(doc.Delete(copy, MapProp(std::string(key))));
    changed = true;
  }
  if (changed) doc.Commit("vault.settings", CommitTime());
  return changed;
}

// Every id of every copy of the log under `key` with the fold of its positive values.
std::map<std::string, int64_t> FoldLog(const Reader& r, std::string_view key,
                                       const std::function<bool(int64_t, int64_t)>& better) {
  std::map<std::string, int64_t> out;
  for (ObjId copy : MapObjs(r, kRootObjId, key)) {
    for (const std::string& id : r.Keys(copy)) {
      for (const ScalarValue& v : Vals(r, copy, id)) {
        int64_t t = v.Int();
        // Skipped before the fold, since a 0 would otherwise beat every real time when the
        // earliest wins. An id with no positive value gets no entry.
        if (t <= 0) continue;
        auto [it, fresh] = out.emplace(id, t);
        // The first value goes in as it is and `better` judges the later ones. Given 300 and then
        // 200, the purge log ends at 200 and the release log stays at 300.
        if (!fresh && better(t, it->second)) it->second = t;
      }
    }
  }
  return out;
}

base::Result<void> Purge(Doc& doc, std::string_view id, int64_t at) {
  // An id already logged is left alone even if `at` is earlier, so the earliest-wins fold matters
  // only for purges recorded on devices apart.
  if (Purges(doc).contains(std::string(id))) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(MapObjResult log, MapObj(doc, kRootObjId, "purged", true));
  doc.Put(log.obj, id, crdt::NewInt(at));
  doc.Commit("delete", CommitTime());
  return base::Ok();
}

base::Result<bool> Release(Doc& doc, const std::vector<std::string>& ids, int64_t at) {
  std::map<std::string, int64_t> have = Released(doc);
  // Filled on the first id that needs writing, so it doubles as the sign that something was
  // written and a commit is due.
  std::optional<ObjId> log;
  for (const std::string& id : ids) {
    auto it = have.find(id);
    // An id never released counts as 0, so an `at` of 0 or below writes nothing for it. An equal
    // time is not written again either.
    if ((it == have.end() ? 0 : it->second) >= at) continue;
    if (!log) {
      TAVRY_ASSIGN_OR_RETURN(MapObjResult got, MapObj(doc, kRootObjId, "released", true));
      log = got.obj;
    }
    doc.Put(*log, id, crdt::NewInt(at));
    have[id] = at;  // an id listed twice is written once
  }
  if (log) doc.Commit("delete", CommitTime());
  return log.has_value();
}

}  // namespace

std::optional<ScalarValue> SettingValue(const Reader& r, std::string_view key) {
  for (ObjId copy : MapObjs(r, kRootObjId, "settings")) {
    if (std::optional<ScalarValue> v = SetIn(r, copy, key)) return v;
  }
  return std::nullopt;
}

// Applies the same conditions as SetIn, but needs the id that SetIn drops. The two must stay in
// step, or the op returned here could belong to another value than the one SettingValue returns.
std::optional<crdt::ExId> SettingOp(const Reader& r, std::string_view key) {
  for (ObjId copy : MapObjs(r, kRootObjId, "settings")) {
    base::Result<crdt::ValueWithId> got = r.Get(copy, MapProp(std::string(key)));
    if (got.ok() && !got->value.is_object && !got->value.scalar.IsNull()) return got->id;
  }
  return std::nullopt;
}

std::string VaultSetting(const Reader& r, std::string_view key) {
  return AsString(SettingValue(r, key));
}

bool VaultSettingBool(const Reader& r, std::string_view key) {
  return AsBool(SettingValue(r, key));
}

std::vector<std::string> VaultSettingKeys(const Reader& r) {
  std::vector<std::string> out;
  absl::flat_hash_set<std::string> seen;
  for (ObjId copy : MapObjs(r, kRootObjId, "settings")) {
    for (const std::string& key : r.Keys(copy)) {
      // The order of the two tests matters: a key that is null in the first copy must not be
      // marked as seen, or its value in a later copy would go unlisted.
      if (SetIn(r, copy, key) && seen.insert(key).second) out.push_back(key);
    }
  }
  return out;
}

base::Result<bool> SetVaultSetting(Doc& doc, std::string_view key, std::string_view value) {
  return Settle(doc, PutSetting<std::string>(doc, key, std::string(value), AsString,
                                             crdt::NewStr(std::string(value))));
}

base::Result<bool> SetVaultSettingBool(Doc& doc, std::string_view key, bool value) {
  return Settle(doc, PutSetting<bool>(doc, key, value, AsBool, crdt::NewBool(value)));
}

base::Result<bool> DeleteVaultSetting(Doc& doc, std::string_view key) {
  return Settle(doc, Unset(doc, key));
}

std::map<std::string, int64_t> Purges(const Reader& r) {
  return FoldLog(r, "purged", [](int64_t t, int64_t have) { return t < have; });
}

// Succeeds as well when the purge was logged before, so the result does not tell whether anything
// was written.
base::Result<void> AddPurge(Doc& doc, std::string_view id, int64_t at) {
  return Settle(doc, Purge(doc, id, at));
}

std::map<std::string, int64_t> Released(const Reader& r) {
  return FoldLog(r, "released", [](int64_t t, int64_t have) { return t > have; });
}

// True when at least one id was written, not necessarily all of them.
base::Result<bool> AddReleased(Doc& doc, const std::vector<std::string>& ids, int64_t at) {
  return Settle(doc, Release(doc, ids, at));
}

}  // namespace tavry::notedoc
