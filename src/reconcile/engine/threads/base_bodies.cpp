/*
 * Holds bodies in a list ordered by use, with a sorted map from note and base to list nodes and a
 * running byte total. Find and Put move entries to the front, eviction takes the back, and
 * removals go through Erase so the three stay in step.
 */
#include "reconcile/engine/threads/base_bodies.h"

#include <utility>

namespace tavry::reconcile {

const std::string* BaseBodyCache::Find(const vsync::NoteID& note, std::string_view base) {
  auto it = index_.find(Key{note, std::string(base)});
  if (it == index_.end()) return nullptr;
  // Splicing keeps list iterators valid, so `index_` needs no update.
  order_.splice(order_.begin(), order_, it->second);
  return &it->second->body;
}

void BaseBodyCache::Put(const vsync::NoteID& note, std::string_view base, std::string body) {
  Key key{note, std::string(base)};
  // The old entry goes before the size check, so an oversized replacement leaves nothing under the
  // key.
  if (auto it = index_.find(key); it != index_.end()) Erase(it->second);
  if (body.size() > kMaxBytes) return;
  bytes_ += body.size();
  order_.push_front(Entry{key, std::move(body)});
  index_.emplace(std::move(key), order_.begin());
  while (order_.size() > kMaxEntries || bytes_ > kMaxBytes) Erase(std::prev(order_.end()));
}

void BaseBodyCache::DropNote(const vsync::NoteID& note) {
  auto it = index_.lower_bound(Key{note, std::string()});
  while (it != index_.end() && it->first.first == note) {
    auto next = std::next(it);
    Erase(it->second);
    it = next;
  }
}

void BaseBodyCache::Erase(std::list<Entry>::iterator it) {
  bytes_ -= it->body.size();
  // The key lives in the list node, so the node must go last.
  index_.erase(it->key);
  order_.erase(it);
}

}  // namespace tavry::reconcile
