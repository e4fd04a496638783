/*
 * Works out which held changes can land together with an arriving one, and splits such a set
 * around a given hash. Applicable gathers the candidates, prunes those with an absent parent until
 * nothing more falls, and copies the rest out. SplitAt relies on hashes[i] naming batch[i] and on
 * deps having an entry for each hash.
 */
#include "reconcile/authority/pending_set.h"

#include <algorithm>
#include <set>

namespace tavry::reconcile {

namespace {

struct Pending {
  // Borrowed from the caller's buffers, which must stay alive until Applicable copies the bytes
  // out.
  base::ByteSpan bytes;
  vsync::Heads deps;
};

// Drops, pass after pass, every change that builds on one neither pending nor stored.
void DropUnrooted(std::map<vsync::Hash32, Pending>& pending, vsync::ChangeQuestions& questions,
                  const vsync::NoteID& note, vsync::Heads& missing) {
  // Remembers the store's answers only; pending is asked afresh each time because it shrinks, and
  // a dropped parent may still be stored.
  std::map<vsync::Hash32, bool> stored;
  auto here = [&](const vsync::Hash32& h) {
    if (pending.contains(h)) return true;
    auto [it, fresh] = stored.try_emplace(h, false);
    if (fresh) it->second = questions.Holds(note, {h});
    return it->second;
  };
  // If A builds on B, B on an absent X, and A sorts first, pass one drops B, pass two drops A, and
  // pass three finds nothing and ends.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (auto it = pending.begin(); it != pending.end();) {
      auto absent = std::find_if_not(it->second.deps.begin(), it->second.deps.end(), here);
      if (absent == it->second.deps.end()) {
        ++it;
        continue;
      }
      // Only the first absent parent is noted per dropped change, and a parent that two changes
      // lack is noted twice.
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
    // A change whose parents cannot be read is left out, and so is what builds on it unless the
    // store holds it.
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
  // These gaps belong to other held changes and do not hold the arrival back.
  out.missing.clear();
  // Runs in hash order, not parents first.
  for (const auto& [h, p] : pending) {
    out.batch.emplace_back(p.bytes.begin(), p.bytes.end());
    out.hashes.push_back(h);
    out.deps[h] = p.deps;
  }
  // The chain: what the arrival reaches through pending changes, each visited once.
  std::set<vsync::Hash32> seen{key.hash};
  // If D arrives on B and C, both on A, the chain comes out as D, C, A, B.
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

PendingSplit SplitAt(const PendingSet& pending, const vsync::Hash32& hash) {
  std::set<vsync::Hash32> after;
  auto on = [&](const vsync::Hash32& d) { return d == hash || after.contains(d); };
  // Repeats because a change may sort ahead of the parent that links it to `hash`, and is then
  // caught a pass later.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [h, deps] : pending.deps) {
      if (!after.contains(h) && std::any_of(deps.begin(), deps.end(), on)) {
        after.insert(h);
        grew = true;
      }
    }
  }
  PendingSplit out;
  std::map<vsync::Hash32, const crdt::Bytes*> later;
  for (size_t i = 0; i < pending.batch.size(); ++i) {
    if (after.contains(pending.hashes[i])) {
      later[pending.hashes[i]] = &pending.batch[i];
    } else {
      out.without.push_back(pending.batch[i]);
    }
  }
  // Each pass places every change whose pending parents on top are placed; the set only
  // shrinks, as the pending changes form no cycle.
  while (!later.empty()) {
    const size_t before = later.size();
    for (auto it = later.begin(); it != later.end();) {
      const vsync::Heads& deps = pending.deps.at(it->first);
      // Parents outside `later` hold nothing back, and one placed earlier in this pass already
      // counts as placed.
      if (std::any_of(deps.begin(), deps.end(),
                      [&](const vsync::Hash32& d) { return later.contains(d); })) {
        ++it;
        continue;
      }
      out.on_top.push_back(*it->second);
      it = later.erase(it);
    }
    if (later.size() == before) break;
  }
  return out;
}

}  // namespace tavry::reconcile
