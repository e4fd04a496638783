/*
 * Reduces the values under one key to a single one in two ways: BytesOf and BoolOf read only the
 * winning value, while MaxInt, MinRole and ClearedWins go over all the concurrent ones.
 */
#include "notedoc/manifest/values.h"

#include <algorithm>

#include "base/role_rank.h"

namespace tavry::notedoc {

namespace {

std::optional<crdt::ScalarValue> Winning(const Reader& r, ObjId obj, std::string_view key) {
  base::Result<crdt::ValueWithId> got = r.Get(obj, crdt::MapProp(std::string(key)));
  if (!got.ok() || got->value.is_object) return std::nullopt;
  return std::move(got->value.scalar);
}

}  // namespace

int Rank(std::string_view role) { return base::RoleRank(role); }

bool AdmitsOthers(std::string_view role) { return Rank(role) >= 4; }

ByteString BytesOf(const Reader& r, ObjId obj, std::string_view key) {
  std::optional<crdt::ScalarValue> v = Winning(r, obj, key);
  if (!v || v->Type() != crdt::ScalarType::kBytes) return {};
  std::span<const uint8_t> b = v->Bytes();
  return ByteString(b.begin(), b.end());
}

bool BoolOf(const Reader& r, ObjId obj, std::string_view key) {
  std::optional<crdt::ScalarValue> v = Winning(r, obj, key);
  return v && v->Bool();
}

int64_t MaxInt(const Reader& r, ObjId obj, std::string_view key) {
  int64_t best = 0;
  // Starting from 0 drops negative values: -5 and 3 give 3, and -5 alone gives 0.
  for (const crdt::ScalarValue& v : Vals(r, obj, key)) best = std::max(best, v.Int());
  return best;
}

Role MinRole(const Reader& r, ObjId obj, std::string_view key) {
  Role out;
  for (const crdt::ScalarValue& v : Vals(r, obj, key)) {
    if (v.Type() != crdt::ScalarType::kString) continue;
    // The empty start gives way to the first role found; admin followed by reader ends as reader.
    out = LowerRole(out, Role(v.Str()));
  }
  return out;
}

bool ClearedWins(const Reader& r, ObjId obj, std::string_view key) {
  std::vector<crdt::ScalarValue> all = Vals(r, obj, key);
  // std::all_of is true for an empty range, so without this test a missing key would read as
  // cleared.
  if (all.empty()) return false;
  return std::all_of(all.begin(), all.end(), [](const crdt::ScalarValue& v) { return v.Bool(); });
}

Role LowerRole(const Role& a, const Role& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // The strict comparison keeps a on equal rank, which is what lets MinRole hold on to the earlier
  // role.
  return Rank(b) < Rank(a) ? b : a;
}

void CommitMembership(Doc& doc) { doc.Commit("scope.membership", CommitTime()); }

}  // namespace tavry::notedoc
