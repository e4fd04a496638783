// The generations whose old home buckets are still owed the rotation's membership document:
// ".tavry/state/rotations-owed.json", one plain JSON array of generations in the order they were
// recorded, without duplicates ([3,4]). Written by an atomic replace (0644) and removed when the
// list becomes empty; a missing or unreadable file reads as an empty list.
//
//   RotationsOwed owed(hidden_dir + "/state/rotations-owed.json");
//   owed.Record(3);                        // before the settle job is queued
//   for (uint16_t gen : owed.Load()) ...   // resumed after a restart
//   owed.Clear(3);                         // once the old bucket has the document
//
// Thread safety: any thread; `mu_` serialises every read-change-write of the file.
#ifndef TAVRY_KEYGEN_ROTATIONS_OWED_H_
#define TAVRY_KEYGEN_ROTATIONS_OWED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace tavry::keygen {

class RotationsOwed {
 public:
  explicit RotationsOwed(std::string path) : path_(std::move(path)) {}

  std::vector<uint16_t> Load() const;
  // Appends `gen` unless it is listed. A failed write is logged ("[identity] writing down the
  // rotation owed to generation %v's bucket: %v").
  void Record(uint16_t gen);
  // Drops `gen`; writes only when it was listed.
  void Clear(uint16_t gen);

 private:
  std::vector<uint16_t> LoadLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void SaveLocked(const std::vector<uint16_t>& owed) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  mutable base::Mutex mu_;
};

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_ROTATIONS_OWED_H_
