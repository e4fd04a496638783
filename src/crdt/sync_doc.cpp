// The document's side of the two-party sync protocol: what to tell the peer next, and taking in
// what it sent.
#include <fmt/format.h>

#include <algorithm>

#include "crdt/doc.h"
#include "crdt/doc_state.h"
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

std::vector<ChangeHash> Doc::HashesToSend(const sync::State& state) const {
  std::vector<ChangeHash> last_sync;
  for (const sync::Have& h : state.their_have) {
    last_sync.insert(last_sync.end(), h.last_sync.begin(), h.last_sync.end());
  }
  std::vector<ChangeHash> out;
  absl::flat_hash_set<ChangeHash> listed;
  // A peer that sent no filter said nothing about what it has (it was asking for changes
  // instead): it gets what it asked for, not the whole history again.
  std::vector<ChangeHash> since;
  if (!state.their_have.empty()) since = ChangeHashesSince(last_sync);
  for (const ChangeHash& hash : since) {
    if (state.sent_hashes.contains(hash)) continue;
    bool theirs = std::any_of(state.their_have.begin(), state.their_have.end(),
                              [&](const sync::Have& h) { return h.bloom.ContainsHash(hash); });
    if (!theirs && listed.insert(hash).second) out.push_back(hash);
  }
  for (const ChangeHash& hash : state.their_need) {
    if (state.sent_hashes.contains(hash) || !HasChangeHash(hash)) continue;
    if (listed.insert(hash).second) out.push_back(hash);
  }
  if (out.empty()) return out;
  // A peer that lacks a change lacks everything built on it.
  absl::flat_hash_map<ChangeHash, std::vector<ChangeHash>> dependents;
  for (const opset::ChangeRecord& r : s_->change_records) {
    for (const ChangeHash& dep : r.dep_hashes) dependents[dep].push_back(r.hash);
  }
  std::vector<ChangeHash> stack = out;
  while (!stack.empty()) {
    ChangeHash hash = stack.back();
    stack.pop_back();
    auto it = dependents.find(hash);
    if (it == dependents.end()) continue;
    for (const ChangeHash& d : it->second) {
      if (state.sent_hashes.contains(d) || !listed.insert(d).second) continue;
      out.push_back(d);
      stack.push_back(d);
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
  if (auto parsed = ParseIncoming(state.held, ""); parsed.ok()) waiting = std::move(*parsed);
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
  if (msg.need.empty()) {
    std::vector<ChangeHash> since = ChangeHashesSince(state.shared_heads);
    msg.have.push_back(
        sync::Have{.last_sync = state.shared_heads, .bloom = sync::BloomFilter::FromHashes(since)});
  }
  if (state.TheirHaveKnown()) {
    for (const ChangeHash& hash : HashesToSend(state)) {
      auto data = s_->ChangeData().find(hash);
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
  TAVRY_ASSIGN_OR_RETURN(std::vector<IncomingChange> parsed,
                         ParseIncoming(incoming, "applying change: parsing change: "));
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
  TAVRY_RETURN_IF_ERROR(base::Prefixed("applying change: ", ApplyBatch(order.ordered, {})));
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
