/*
 * Resolves string keys in a replicated document to object ids, and reads scalars with a default in
 * place of an error. MapObj is the single step that writes: WriteTarget and WriteTargetAt chain it
 * down from the root through winning maps, while MapObjs and MapObjsAt fan out over concurrent
 * copies and write nothing. The winner-only scalar readers go through WinningScalar, and Vals also
 * returns the scalars that lost. No function here commits, so a caller of the write helpers has to
 * commit or roll back afterwards.
 */
#include "notedoc/containers.h"

#include <array>

#include "base/clock.h"
#include "base/crypto.h"

namespace tavry::notedoc {

using crdt::MapProp;

int64_t CommitTime() { return base::NowUnixMillis(); }

std::string NewID() {
  std::array<uint8_t, 8> raw{};
  base::RandomBytes(raw);
  return base::Hex(raw);
}

ObjId ObjOf(const crdt::ExId& id) {
  if (id.is_root) return kRootObjId;
  return ObjId{crdt::OpId{id.counter, id.actor_idx}};
}

base::Result<MapObjResult> MapObj(Doc& doc, ObjId parent, std::string_view key, bool create) {
  base::Result<crdt::ValueWithId> got = doc.Get(parent, MapProp(std::string(key)));
  if (got.ok() && got->value.is_object) return MapObjResult{ObjOf(got->id), true};
  // A failed Get lands here just like a missing key, so its error is not passed on; with `create`
  // set, the only error a caller can see is PutObject's.
  if (!create) return MapObjResult{};
  TAVRY_ASSIGN_OR_RETURN(ObjId made, doc.PutObject(parent, key, crdt::ObjType::kMap));
  return MapObjResult{made, false};
}

std::vector<ObjId> MapObjs(const Reader& r, ObjId parent, std::string_view key) {
  // GetAll comes in ascending op-id order and the winner is the greatest id, so one read gives
  // both: the readers that fold whole manifests call this once per entry.
  std::vector<crdt::ValueWithId> all = r.GetAll(parent, MapProp(std::string(key)));
  std::vector<ObjId> out;
  if (all.empty()) return out;
  const bool object_wins = all.back().value.is_object;
  if (object_wins) out.push_back(ObjOf(all.back().id));
  // The winner sits last and was pushed above, so the loop stops short of it to avoid listing it
  // twice. Maps at ids 3 and 9 with a scalar at 5 give {9, 3}; if 9 were a scalar, the loop would
  // run over all three and give {3}.
  const size_t others = all.size() - (object_wins ? 1 : 0);
  for (size_t i = 0; i < others; ++i) {
    if (all[i].value.is_object) out.push_back(ObjOf(all[i].id));
  }
  return out;
}

base::Result<ObjId> WriteTarget(Doc& doc, std::string_view key, std::string_view sub_key) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult outer, MapObj(doc, kRootObjId, key, true));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult inner, MapObj(doc, outer.obj, sub_key, true));
  return inner.obj;
}

base::Result<ObjId> WriteTargetAt(Doc& doc, std::initializer_list<std::string_view> path) {
  ObjId at = kRootObjId;
  for (std::string_view key : path) {
    TAVRY_ASSIGN_OR_RETURN(MapObjResult got, MapObj(doc, at, key, /*create=*/true));
    at = got.obj;
  }
  return at;
}

std::vector<ObjId> MapObjsAt(const Reader& r, std::initializer_list<std::string_view> path) {
  // Starting from the root makes an empty path return the root itself. A key that no copy holds
  // empties `level`, and the remaining keys then have nothing to visit.
  std::vector<ObjId> level{kRootObjId};
  for (std::string_view key : path) {
    std::vector<ObjId> next;
    for (ObjId obj : level) {
      for (ObjId child : MapObjs(r, obj, key)) next.push_back(child);
    }
    level = std::move(next);
  }
  return level;
}

namespace {

std::optional<crdt::ScalarValue> WinningScalar(const Reader& r, ObjId obj, std::string_view key) {
  base::Result<crdt::ValueWithId> got = r.Get(obj, MapProp(std::string(key)));
  if (!got.ok() || got->value.is_object) return std::nullopt;
  return std::move(got->value.scalar);
}

}  // namespace

std::string RStr(const Reader& r, ObjId obj, std::string_view key) {
  std::optional<crdt::ScalarValue> v = WinningScalar(r, obj, key);
  if (!v || v->Type() != crdt::ScalarType::kString) return "";
  return std::string(v->Str());
}

int64_t RInt(const Reader& r, ObjId obj, std::string_view key) {
  std::optional<crdt::ScalarValue> v = WinningScalar(r, obj, key);
  return v ? v->Int() : 0;
}

std::vector<crdt::ScalarValue> Vals(const Reader& r, ObjId obj, std::string_view key) {
  std::vector<crdt::ScalarValue> out;
  for (crdt::ValueWithId& v : r.GetAll(obj, MapProp(std::string(key)))) {
    if (!v.value.is_object) out.push_back(std::move(v.value.scalar));
  }
  return out;
}

std::optional<crdt::ScalarValue> RootScalar(const Reader& r, std::string_view key) {
  return WinningScalar(r, kRootObjId, key);
}

}  // namespace tavry::notedoc
