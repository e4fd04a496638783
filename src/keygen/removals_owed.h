// The removals whose home-key rotation has not landed yet: ".tavry/state/removal-rotation.json",
// one plain JSON array of {"member": id, "at": ms, "gen": g}, where `gen` is the home generation
// in force at the removal. While an entry is listed the removed member can still open what is
// written next; it is cleared once a generation above `gen` is taken up. Written by an atomic
// replace (0600) and removed when the list becomes empty; a missing or unreadable file reads as
// an empty list, and entries not of that form are skipped.
//
//   RemovalsOwed owed(hidden_dir + "/state/removal-rotation.json");
//   owed.Record({.member = id, .at = now, .gen = 3});   // before the rotation is tried
//   owed.ClearUpTo(4);                                  // generation 4 is taken up
//
// Thread safety: any thread; `mu_` serialises every read-change-write of the file.
#ifndef TAVRY_KEYGEN_REMOVALS_OWED_H_
#define TAVRY_KEYGEN_REMOVALS_OWED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace tavry::keygen {

struct OwedRemoval {
  std::string member;  // user id, 32 lower-case hex digits
  int64_t at = 0;      // the removal, Unix ms
  uint16_t gen = 0;    // the home generation in force at the removal
  friend bool operator==(const OwedRemoval&, const OwedRemoval&) = default;
};

class RemovalsOwed {
 public:
  explicit RemovalsOwed(std::string path) : path_(std::move(path)) {}

  std::vector<OwedRemoval> Load() const;
  // Appends `removal`, replacing an entry for the same member. A failed write is logged.
  void Record(const OwedRemoval& removal);
  // Drops every entry whose generation lies below `taken_up`; writes only when one was listed.
  void ClearUpTo(uint16_t taken_up);

 private:
  std::vector<OwedRemoval> LoadLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void SaveLocked(const std::vector<OwedRemoval>& owed) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  mutable base::Mutex mu_;
};

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_REMOVALS_OWED_H_
