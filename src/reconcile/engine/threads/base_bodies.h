// Note bodies at the versions suggestions were measured in, kept across views. A version's text
// never changes, so a body rebuilt once serves every later view and check of the note; without
// this, each view at a new version replays the note's history once per open suggestion.
//
// Bounded in entries and in bytes (the least recently used go first). Only bodies that rebuilt
// are kept: a base missing now may arrive with a later sync.
//
// Thread safety: none; the engine keeps it under its lock.
#ifndef TAVRY_RECONCILE_ENGINE_THREADS_BASE_BODIES_H_
#define TAVRY_RECONCILE_ENGINE_THREADS_BASE_BODIES_H_

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class BaseBodyCache {
 public:
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kMaxBytes = size_t{32} << 20;

  // The body kept for the note at `base`, or null; a hit counts as a use.
  const std::string* Find(const vsync::NoteID& note, std::string_view base);
  // Keeps `body`, evicting the least recently used while over a bound. A body larger than the
  // byte bound is not kept.
  void Put(const vsync::NoteID& note, std::string_view base, std::string body);
  // Lets every body of the note go, as when it leaves the live set.
  void DropNote(const vsync::NoteID& note);

  size_t size() const { return order_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  using Key = std::pair<vsync::NoteID, std::string>;
  struct Entry {
    Key key;
    std::string body;
  };
  void Erase(std::list<Entry>::iterator it);

  std::list<Entry> order_;  // most recently used first
  std::map<Key, std::list<Entry>::iterator, std::less<>> index_;
  size_t bytes_ = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_THREADS_BASE_BODIES_H_
