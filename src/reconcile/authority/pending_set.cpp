#include "reconcile/authority/pending_set.h"

#include <algorithm>
#include <set>

namespace tavry::reconcile {

namespace {

struct Pending {
  base::ByteSpan bytes;
  vsync::Heads deps;
};

// Drops, pass after pass, every change that builds on one neither pending nor stored.
void DropUnrooted(std::map<vsync::Hash32, Pending>& pending, vsync::ChangeQuestions& questions,
                  const vsync::NoteID& note, vsync::Heads& missing) {
  std::map<vsync::Hash32, bool> stored;
  auto here = [&](const vsync::Hash32& h) {
    if (pending.contains(h)) return true;
    auto [it, fresh] = stored.try_emplace(h, false);
    if (fresh) it->second = questions.Holds(note, {h});
    return it->second;
  };
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (auto it = pending.begin(); it != pending.end();) {
      auto absent = std::find_if_not(it->second.deps.begin(), it->second.deps.end(), here);
      if (absent == it->second.deps.end()) {
        ++it;
        continue;
      }
      missing.push_back(*absent);
      it = pending.erase(it);
      dropped = true;
    }
  }
}

}  // namespace

PendingSet Applicable(vsync::ChangeQuestions& questions, base::ByteSpan change,
                      const vsync::HeldChanges& held, const vsync::ChunkKey& key) {
  std::map<vsync::Hash32, Pending> pending;
  auto add = [&](const vsync::Hash32& h, base::ByteSpan bytes) {
    if (auto deps = vsync::ChangeDeps(bytes); deps.ok()) pending[h] = {bytes, *std::move(deps)};
  };
  add(key.hash, change);
  for (const auto& [h, bytes] : held) {
    if (h != key.hash) add(h, bytes);
  }
  PendingSet out;
  DropUnrooted(pending, questions, key.note, out.missing);
  if (!pending.contains(key.hash)) return out;
  out.lands = true;
  out.missing.clear();
  for (const auto& [h, p] : pending) {
    out.batch.emplace_back(p.bytes.begin(), p.bytes.end());
    out.deps[h] = p.deps;
  }
  // The chain: what the arrival reaches through pending changes, each visited once.
  std::set<vsync::Hash32> seen{key.hash};
  std::vector<vsync::Hash32> todo{key.hash};
  while (!todo.empty()) {
    const Pending& p = pending.at(todo.back());
    todo.pop_back();
    out.chain.emplace_back(p.bytes.begin(), p.bytes.end());
    for (const vsync::Hash32& d : p.deps) {
      if (pending.contains(d) && seen.insert(d).second) todo.push_back(d);
    }
  }
  return out;
}

}  // namespace tavry::reconcile
