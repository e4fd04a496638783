// The document's side of the two-party sync protocol: what to tell the peer next, and taking in
// what it sent.
#include <fmt/format.h>

#include <algorithm>

#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/history_graph.h"
#include "crdt/incoming.h"

namespace tavry::crdt {

namespace {

// Same length, and every hash of `b` in `a`.
bool headsEqual(const std::vector<ChangeHash>& a, const std::vector<ChangeHash>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(b.begin(), b.end(), [&](const ChangeHash& h) {
    return std::find(a.begin(), a.end(), h) != a.end();
  });
}

void appendOnce(std::vector<ChangeHash>& list, const ChangeHash& h) {
  if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
}

}  // namespace

HistoryGraph Doc::Graph() const {
  HistoryGraph graph;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> row_node;
  if (s_->history.RowCount() > 0 && s_->history.Damage().ok()) {
    NameLoadedChanges();
    const columnar::ChangeRows& rows = s_->history.rows();
    row_node.assign(rows.size(), kNone);
    std::vector<const ChangeHash*> name(rows.size(), nullptr);
    for (const auto& [hash, row] : s_->history.Named()) name[row] = &hash;
    for (uint64_t r = 0; r < rows.size(); r++) {
      if (name[r] != nullptr) row_node[r] = graph.Add(*name[r]);
    }
    for (uint64_t r = 0; r < rows.size(); r++) {
      if (row_node[r] == kNone) continue;
      for (uint32_t dep : rows[r].deps) {
        if (row_node[dep] != kNone) graph.AddDep(row_node[r], row_node[dep]);
      }
    }
  }
  const std::vector<opset::ChangeRecord>& records = s_->change_records;
  const State::RecordDeps& deps = s_->Deps();
  const auto first = static_cast<uint32_t>(graph.size());
  for (const opset::ChangeRecord& r : records) graph.Add(r.hash);
  for (size_t i = 0; i < records.size(); i++) {
    auto node = static_cast<uint32_t>(first + i);
    for (size_t k = deps.first[i]; k < deps.first[i + 1]; k++) {
      if (deps.rows[k] != State::kNoRecord) {
        graph.AddDep(node, static_cast<uint32_t>(first + deps.rows[k]));
      } else if (auto row = s_->history.RowOf(records[i].dep_hashes[k - deps.first[i]])) {
        if (*row < row_node.size() && row_node[*row] != kNone) graph.AddDep(node, row_node[*row]);
      }
    }
  }
  graph.Finish();
  return graph;
}

std::vector<uint32_t> Doc::HashesToSend(const sync::State& state, const HistoryGraph& graph) const {
  // What the peer holds: everything its heads, the heads both sides share and the heads its
  // filters start from reach, and what was sent to it.
  std::vector<ChangeHash> held_heads = state.their_heads;
  held_heads.insert(held_heads.end(), state.shared_heads.begin(), state.shared_heads.end());
  for (const sync::Have& h : state.their_have) {
    held_heads.insert(held_heads.end(), h.last_sync.begin(), h.last_sync.end());
  }
  std::vector<bool> held = graph.Ancestors(graph.Find(held_heads));
  // What the peer's heads reach, which a change it needs cannot be among: the other heads are
  // only what it once told.
  std::vector<bool> below_heads = graph.Ancestors(graph.Find(state.their_heads));
  for (const ChangeHash& hash : state.sent_hashes) {
    if (auto node = graph.Find(hash)) held[*node] = below_heads[*node] = true;
  }
  auto filtered = [&](uint32_t node) {
    return std::any_of(state.their_have.begin(), state.their_have.end(),
                       [&](const sync::Have& h) { return h.bloom.ContainsHash(graph.Hash(node)); });
  };
  std::vector<uint32_t> out;
  std::vector<bool> listed(graph.size(), false);
  auto add = [&](uint32_t node) {
    if (listed[node]) return false;
    listed[node] = true;
    out.push_back(node);
    return true;
  };
  // What the peer asks for goes, unless sent already.
  std::vector<uint32_t> needed;
  for (uint32_t node : graph.Find(state.their_need)) {
    if (state.sent_hashes.contains(graph.Hash(node))) continue;
    needed.push_back(node);
    add(node);
  }
  // What the peer's filters do not show since the heads they start from, and every ancestor of
  // a change it needs that its heads do not reach: all of it at once, not one level of
  // dependencies per round trip.
  if (!state.their_have.empty()) {
    for (uint32_t node : graph.Walk(graph.Find(s_->heads), held)) {
      if (!filtered(node)) add(node);
    }
  }
  for (uint32_t node : graph.Walk(needed, below_heads)) {
    if (!filtered(node)) add(node);
  }
  // A peer that lacks a change lacks everything built on it.
  std::vector<uint32_t> stack = out;
  while (!stack.empty()) {
    uint32_t node = stack.back();
    stack.pop_back();
    for (uint32_t d : graph.Dependents(node)) {
      if (!held[d] && add(d)) stack.push_back(d);
    }
  }
  return out;
}

std::optional<sync::Message> Doc::GenerateSyncMessage(sync::State& state) {
  Commit("", 0);
  sync::Message msg;
  msg.heads = s_->heads;
  // What we lack: their heads, and what the changes we hold back wait for.
  absl::flat_hash_set<ChangeHash> held;
  std::vector<IncomingChange> waiting;
  budget::InputBudget budget = ApplyBudget({});
  if (auto parsed = ParseIncoming(state.held, "", budget); parsed.ok())
    waiting = std::move(*parsed);
  for (const IncomingChange& in : waiting) held.insert(in.hash);
  for (const IncomingChange& in : waiting) {
    for (const ChangeHash& dep : in.change.deps) {
      if (!HasChangeHash(dep) && !held.contains(dep)) appendOnce(msg.need, dep);
    }
  }
  if (state.TheirHeadsKnown()) {
    for (const ChangeHash& h : state.their_heads) {
      if (!HasChangeHash(h) && !held.contains(h)) appendOnce(msg.need, h);
    }
  }
  const HistoryGraph graph = Graph();
  // The filter goes along even while we ask for changes: without it a peer that is asked for a
  // change cannot tell which of its ancestors we hold.
  {
    std::vector<bool> stop(graph.size(), false);
    for (uint32_t node : graph.Find(state.shared_heads)) stop[node] = true;
    std::vector<ChangeHash> since;
    for (uint32_t node : graph.Walk(graph.Find(s_->heads), stop)) since.push_back(graph.Hash(node));
    msg.have.push_back(
        sync::Have{.last_sync = state.shared_heads, .bloom = sync::BloomFilter::FromHashes(since)});
  }
  if (state.TheirHaveKnown()) {
    for (uint32_t node : HashesToSend(state, graph)) {
      const ChangeHash& hash = graph.Hash(node);
      auto data = s_->ChangeData().find(hash);
      if (data == s_->ChangeData().end() && s_->history.RowOf(hash)) {
        // A change of the loaded history has no bytes of its own until they are rebuilt.
        NameLoadedChanges(/*keep_bodies=*/true);
        data = s_->ChangeData().find(hash);
      }
      if (data == s_->ChangeData().end()) continue;
      msg.changes.push_back(data->second);
      state.sent_hashes.insert(hash);
    }
  }
  if (state.have_responded && headsEqual(s_->heads, state.last_sent_heads) && msg.changes.empty()) {
    bool level = state.TheirHeadsKnown() && headsEqual(s_->heads, state.their_heads);
    bool nothing_asked = msg.need.empty() && state.TheirHaveKnown();
    if (level || state.in_flight || nothing_asked) return std::nullopt;
  }
  state.in_flight = true;
  state.have_responded = true;
  state.last_sent_heads = s_->heads;
  return msg;
}

base::Result<void> Doc::ReceiveSyncMessage(sync::State& state, const sync::Message& msg) {
  state.in_flight = false;
  std::vector<Bytes> incoming = state.held;
  incoming.insert(incoming.end(), msg.changes.begin(), msg.changes.end());
  budget::InputBudget budget = ApplyBudget({});
  TAVRY_ASSIGN_OR_RETURN(std::vector<IncomingChange> parsed,
                         ParseIncoming(incoming, "applying change: parsing change: ", budget));
  DependencyOrder order = OrderByDependencies(
      parsed, [&](const ChangeHash& h) { return HasChangeHash(h); },
      [&](const IncomingChange& in) { return HasNamedChange(in.hash) || LoadedRowOf(in); });
  // What cannot be ordered yet waits in the state for the changes it builds on.
  absl::flat_hash_set<ChangeHash> ordered;
  for (const IncomingChange* in : order.ordered) ordered.insert(in->hash);
  std::vector<Bytes> held;
  size_t held_bytes = 0;
  absl::flat_hash_set<ChangeHash> kept;
  for (size_t i = 0; i < parsed.size(); i++) {
    const IncomingChange& in = parsed[i];
    if (ordered.contains(in.hash) || HasNamedChange(in.hash) || !kept.insert(in.hash).second) {
      continue;
    }
    held_bytes += in.body.size();
    if (held_bytes > sync::kMaxHeldBytes) {
      return base::Error::New(
          fmt::format("sync: more than {} bytes of changes held back", sync::kMaxHeldBytes));
    }
    held.push_back(std::move(incoming[i]));
  }
  absl::flat_hash_set<ChangeHash> bad;
  base::Result<void> applied = ApplyBatch(order.ordered, {}, budget);
  if (!applied.ok() && !state.held.empty()) {
    applied =
        ApplyLeavingOutBadHeld(order.ordered, std::span(parsed).first(state.held.size()), bad);
  }
  if (!applied.ok()) {
    // What was held back stays held, but for the changes found bad, which would refuse every
    // later message as well.
    std::vector<Bytes> still;
    for (size_t i = 0; i < state.held.size(); i++) {
      if (!bad.contains(parsed[i].hash)) still.push_back(std::move(state.held[i]));
    }
    state.held = std::move(still);
    return base::Prefixed("applying change: ", std::move(applied));
  }
  state.held = std::move(held);
  state.SetTheirState(msg.heads, msg.need, msg.have);
  if (std::all_of(msg.heads.begin(), msg.heads.end(),
                  [&](const ChangeHash& h) { return HasChangeHash(h); })) {
    state.shared_heads = msg.heads;
  } else {
    for (const ChangeHash& h : msg.heads) {
      if (HasChangeHash(h)) appendOnce(state.shared_heads, h);
    }
  }
  return base::Ok();
}

}  // namespace tavry::crdt
