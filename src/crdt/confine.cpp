// Provenance of ops: whether a change stays under one root key, the writing actor, and ops that
// name actors the table lacks.
#include <string>

#include "absl/container/flat_hash_map.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

using opset::Op;

namespace {

// An object while a change is traced: its creator's actor bytes ("?" for a number beyond the
// change's actor list) and its counter.
using ObjKey = std::pair<std::string, uint64_t>;

// Bounds each op's walk up its parents, whatever a hostile change claims.
constexpr int kMaxTraceSteps = 65536;

bool namesMissingActor(const OpId& id, size_t actors) {
  return id.counter != 0 && id.actor_idx >= actors;
}

}  // namespace

base::Result<Doc::Confinement> Doc::ChangeConfinedTo(ByteView change,
                                                     std::string_view root_key) const {
  ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, change);
  TAVRY_ASSIGN_OR_RETURN(
      storage::ParsedChange c,
      base::Prefixed("parsing change: ", storage::ParseChangeChunk(change, hash)));
  TAVRY_ASSIGN_OR_RETURN(
      std::vector<Op> ops,
      base::Prefixed("decoding change ops: ", columnar::DecodeChangeOps(c.op_columns)));
  std::vector<std::string> local{std::string(c.actor.begin(), c.actor.end())};
  for (const Bytes& a : c.other_actors) local.emplace_back(a.begin(), a.end());
  auto keyOf = [&](const OpId& id) {
    return ObjKey{id.actor_idx < local.size() ? local[id.actor_idx] : "?", id.counter};
  };
  absl::flat_hash_map<std::string, uint32_t> doc_index;
  for (uint32_t i = 0; i < s_->actors.size(); i++) {
    doc_index.emplace(std::string(s_->actors[i].Bytes().begin(), s_->actors[i].Bytes().end()), i);
  }
  absl::flat_hash_map<ObjKey, ObjKey> parent;
  absl::flat_hash_map<ObjKey, std::string> root_key_of;
  for (const Op& op : ops) {
    if (!opset::IsMake(op.action)) continue;
    ObjKey made = keyOf(op.id);
    if (op.obj.IsRoot()) {
      root_key_of[made] = op.key.IsMap() ? op.key.MapKey() : "";
    } else {
      parent[made] = keyOf(op.obj.op_id);
    }
  }
  // The root key an op inside an object lies under, if it can be traced.
  auto traceRootKey = [&](const Op& op) -> std::optional<std::string> {
    ObjKey at = keyOf(op.obj.op_id);
    for (int step = 0; step < kMaxTraceSteps; step++) {
      if (auto r = root_key_of.find(at); r != root_key_of.end()) return r->second;
      if (auto p = parent.find(at); p != parent.end()) {
        at = p->second;
        continue;
      }
      auto actor = doc_index.find(at.first);
      if (actor == doc_index.end()) return std::nullopt;
      return s_->op_set.RootKeyOf(OpId{at.second, actor->second});
    }
    return std::nullopt;
  };
  for (const Op& op : ops) {
    if (op.obj.IsRoot()) {
      if (!op.key.IsMap() || op.key.MapKey() != root_key) return Confinement{false, true};
      continue;
    }
    std::optional<std::string> key = traceRootKey(op);
    if (!key) return Confinement{false, false};
    if (*key != root_key) return Confinement{false, true};
  }
  return Confinement{true, true};
}

crdt::ActorId Doc::GetActorId() const {
  return s_->actor_idx < s_->actors.size() ? s_->actors[s_->actor_idx] : crdt::ActorId();
}

int64_t Doc::DanglingActorRefs() const {
  int64_t count = 0;
  size_t n = s_->actors.size();
  s_->op_set.ForEachOpSorted([&](const Op& op) {
    bool dangling = namesMissingActor(op.id, n) || namesMissingActor(op.obj.op_id, n) ||
                    namesMissingActor(op.key.ElemId(), n) || namesMissingActor(*op.elem_id, n);
    for (const OpId& id : op.succ) dangling = dangling || namesMissingActor(id, n);
    for (const OpId& id : op.pred) dangling = dangling || namesMissingActor(id, n);
    count += dangling ? 1 : 0;
  });
  return count;
}

}  // namespace tavry::crdt
